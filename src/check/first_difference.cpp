// First difference: each row of the first run hashed, the second's compared, then both rows told
// apart.
#include "first_difference.h"

#include "stack_aut.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace check {

namespace {

using stack_aut::Symbol;
using std::string_view;

// A row's shared parts as one number; equal rows hash alike, whatever their programs.
struct Hash {
    // A running hash over every byte given to add, so the order of the pieces counts as well as
    // their content.
    std::uint64_t h = 1469598103934665603u;
    void add(string_view s) {
        for (const char c : s) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
        }
        // 0xff occurs in no valid UTF-8 text, so it marks where a piece stops: the symbols "ab",
        // "c" hash apart from "a", "bc", though their bytes joined are the same.
        h = (h ^ 0xffu) * 1099511628211u; // ends the piece
    }
    void add(long n) {
        // A 64-bit long takes at most 20 characters with its sign, so 24 leave room for the
        // terminating zero.
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%ld", n);
        add(string_view(digits, static_cast<std::size_t>(length)));
    }
};

// A null symbol reads as "nothing"; say passes null for a slot past the end of the shorter row.
string_view text_of(Symbol s) { return s == nullptr ? string_view("nothing") : string_view(s); }

// The row number is not hashed: the place in first_rows already says which row a hash belongs to.
std::uint64_t hash_of(const stack_aut::Step& step) {
    Hash h;
    for (int i = 0; i < step.height; ++i) {
        h.add(step.stack[i]);
    }
    h.add(static_cast<long>(step.SP));
    for (int i = 0; i < step.length; ++i) {
        h.add(step.input[i]);
    }
    h.add(static_cast<long>(step.IP));
    // For flags of 0 or 1 the pair becomes one number from 0 to 3: cut before alone gives 2, both
    // give 3.
    h.add(static_cast<long>(step.cut_before) * 2 + step.cut_after);
    // A null output is hashed as the byte 1 and so stays apart from an empty one; the operand
    // below is treated alike.
    h.add(step.output == nullptr ? string_view("\x01") : string_view(step.output));
    h.add(step.operand == nullptr ? string_view("\x01") : string_view(step.operand));
    return h.h;
}

// The first run's rows, as far as they are kept; past them rows are not compared.
constexpr long kept_rows = 1L << 21;
// 2^21 hashes of 8 bytes are 16 MiB, too much for a usual stack. The array is shared by all calls,
// so two comparisons must not run at the same time.
constinit std::uint64_t first_rows[kept_rows] = {};

// One class serves both passes. The keeping pass must be over before the comparing one starts,
// since the latter reads the former's `last` and the hashes it left.
class Hashing final : public stack_aut::Observer {
  public:
    // Null `against`: the rows are kept; else each is compared with the kept ones.
    explicit Hashing(const Hashing* against) : against_(against) {}
    void step(const stack_aut::Step& step) override {
        last = step.t;
        const std::uint64_t h = hash_of(step);
        if (against_ == nullptr) {
            // Rows past the table still move `last`, so the lengths of long runs are compared even
            // where their rows are not.
            if (step.t < kept_rows) {
                first_rows[step.t] = h;
            }
        } else if (differs < 0 && step.t <= against_->last && step.t < kept_rows &&
                   first_rows[step.t] != h) {
            // Set once, as the test asks for a negative `differs`, so the earliest row stays. The
            // bound by the first run's `last` keeps out slots that run did not write, which may
            // hold hashes of an earlier call.
            differs = step.t;
        }
    }
    void end(const stack_aut::End& e) override { ending = e; }
    long last = -1;
    long differs = -1;
    stack_aut::End ending{};

  private:
    const Hashing* against_;
};

// One row as it was, copied out of the engine, and how the run ended when it is its last.
struct Row {
    // Only pointers are copied, so the texts must outlive the run: say reads them after both runs
    // are over.
    Symbol stack[stack_aut::stack_capacity];
    int height, SP;
    Symbol input[stack_aut::input_capacity];
    int length, IP;
    const char* output;
    const char* operand;
};

// Each row up to `at` overwrites the one before, so once the run is over `into` holds row `at`, or
// the run's last row if it ended sooner.
class Capturing final : public stack_aut::Observer {
  public:
    Capturing(long at, Row& into) : at_(at), row_(into) {}
    void step(const stack_aut::Step& step) override {
        last = step.t;
        // `last` is set before this return and so goes on to the run's true end; say needs that to
        // tell whether the run stopped at the captured row.
        if (step.t > at_) {
            return;
        }
        row_.height = step.height;
        // Slots from `height` on keep pointers of earlier rows, so a reader must stay below
        // `height`, and below `length` in the input.
        std::memcpy(row_.stack, step.stack, sizeof(Symbol) * static_cast<std::size_t>(step.height));
        row_.SP = step.SP;
        row_.length = step.length;
        std::memcpy(row_.input, step.input, sizeof(Symbol) * static_cast<std::size_t>(step.length));
        row_.IP = step.IP;
        row_.output = step.output;
        row_.operand = step.operand;
    }
    void end(const stack_aut::End& e) override { ending = e; }
    long last = -1;
    stack_aut::End ending{};

  private:
    long at_;
    Row& row_;
};

// Slot 0 belongs to the first run, slot 1 to the second. Being static, they are overwritten by
// each call.
constinit Row rows[2] = {};

// How a run ended, in a word or two.
string_view end_of(const stack_aut::End& e) {
    switch (e.how) {
    case stack_aut::Ending::normal:
    case stack_aut::Ending::ok:
        return "accepted";
    case stack_aut::Ending::ko:
        return "rejected";
    case stack_aut::Ending::compiler_error:
        return "a compiler error";
    case stack_aut::Ending::budget_spent:
        return "its budget spent";
    case stack_aut::Ending::loops:
        return "a loop";
    }
    return "";
}

// An output as the row reads it: its format with the operand in place of %s.
void put_output(text::Text<512>& s, const char* output, const char* operand) {
    // No quotes here, so a missing output stays apart from one whose text is the word nothing.
    if (output == nullptr) {
        s << "nothing";
        return;
    }
    const string_view format = output;
    // Only the first "%s" is filled: "push %s" with operand "7" gives 'push 7', and a null operand
    // gives 'push nothing'.
    const std::size_t hole = format.find("%s");
    s << "'" << text::part(format, 0, hole);
    if (hole != string_view::npos) {
        s << text_of(operand) << text::part(format, hole + 2);
    }
    s << "'";
}

// How a run ended and its message, as the end differs.
text::Text<512> end_text(const stack_aut::End& e) {
    text::Text<512> t;
    t << end_of(e);
    if (e.format != nullptr) {
        t << " (";
        put_output(t, e.format, e.operand);
        t << ")";
    }
    return t;
}

// Messages are compared as text, since equal ones may lie at different addresses in the two runs.
// The step counts of the ends are not compared.
bool same_end(const stack_aut::End& a, const stack_aut::End& b) {
    return a.how == b.how && end_text(a).text() == end_text(b).text();
}

// Expects both rows captured at d.row. The parts are tried in a fixed order, stack, input, output,
// end, and the first that differs gives the only sentence.
void say(Difference& d, const Capturing (&runs)[2]) {
    text::Text<512>& s = d.sentence;
    const Row& a = rows[0];
    const Row& b = rows[1];
    // Going up to the taller stack makes a missing slot a difference: with heights 3 and 4 and
    // three equal symbols, slot 3 reads "nothing against T".
    const int height = a.height > b.height ? a.height : b.height;
    for (int i = 0; i < height; ++i) {
        const Symbol x = i < a.height ? a.stack[i] : nullptr;
        const Symbol y = i < b.height ? b.stack[i] : nullptr;
        if (x == nullptr || y == nullptr || std::strcmp(x, y) != 0) {
            s << "the stack differs at slot " << static_cast<std::size_t>(i) << ": " << text_of(x)
              << " against " << text_of(y);
            return;
        }
    }
    if (a.SP != b.SP) {
        // SP is one above the slot named here, so SP 4 reads as slot 3; IP further down is named
        // as it stands.
        s << "the stack head differs: on slot " << static_cast<std::size_t>(a.SP - 1)
          << " against slot " << static_cast<std::size_t>(b.SP - 1);
        return;
    }
    const int length = a.length > b.length ? a.length : b.length;
    for (int i = 0; i < length; ++i) {
        const Symbol x = i < a.length ? a.input[i] : nullptr;
        const Symbol y = i < b.length ? b.input[i] : nullptr;
        if (x == nullptr || y == nullptr || std::strcmp(x, y) != 0) {
            s << "the input differs at slot " << static_cast<std::size_t>(i) << ": " << text_of(x)
              << " against " << text_of(y);
            return;
        }
    }
    if (a.IP != b.IP) {
        s << "the input head differs: on slot " << static_cast<std::size_t>(a.IP)
          << " against slot " << static_cast<std::size_t>(b.IP);
        return;
    }
    text::Text<512> x, y;
    put_output(x, a.output, a.operand);
    put_output(y, b.output, b.operand);
    if (x.text() != y.text()) {
        s << "the output differs: " << x.text() << " against " << y.text();
        return;
    }
    // Reached when the two rows agree in all the parts above, so what is left to tell is how or
    // when the runs end.
    const bool ended[2] = {runs[0].last == d.row, runs[1].last == d.row};
    if (ended[0] && ended[1]) {
        s << "the runs end apart: " << end_text(runs[0].ending).text() << " against "
          << end_text(runs[1].ending).text();
        return;
    }
    // If the first run did not end here the second did: first_difference then chose the last row
    // of the shorter run.
    const int ends = ended[0] ? 0 : 1;
    s << (ends == 0 ? "the first run" : "the second run") << " ends here, "
      << end_text(runs[ends].ending).text() << ", and the other goes on";
}

} // namespace

Difference first_difference(const stack_aut::Run& first, const stack_aut::Run& second) {
    Hashing kept(nullptr);
    stack_aut::run(first, kept);
    Hashing compared(&kept);
    stack_aut::run(second, compared);
    Difference d;
    const long shorter = kept.last < compared.last ? kept.last : compared.last;
    // A differing row lies within both runs, so it comes no later than the shorter one's end and
    // is preferred to a difference in the ends.
    if (compared.differs >= 0) {
        d.row = compared.differs;
    } else if (kept.last != compared.last || !same_end(kept.ending, compared.ending)) {
        // With last rows 9 and 12 and no differing hash this is row 9, where say reports that the
        // first run ends.
        d.row = shorter;
    } else {
        return d;
    }
    // Both runs are made anew, as the first pass kept only hashes; this relies on a run giving the
    // same rows each time.
    Capturing runs[2] = {Capturing(d.row, rows[0]), Capturing(d.row, rows[1])};
    stack_aut::run(first, runs[0]);
    stack_aut::run(second, runs[1]);
    say(d, runs);
    return d;
}

} // namespace check

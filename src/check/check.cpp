// Check: words numbered and drawn, both runs of a word, the kinds of disagreement, the report.
#include "check.h"

#include "escape.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>

namespace check {

namespace {

using stack_aut::Symbol;

// ---- Words ------------------------------------------------------------------

// Beyond any check's reach, where long has 32 bits too (the playground's WebAssembly).
constexpr long too_many = static_cast<long>(std::min<long long>(1LL << 40, LONG_MAX / 4));

// alphabet^length, or too_many when it is more.
long power(int alphabet, int length) {
    // Tests against too_many divided by the alphabet before multiplying, so the product cannot
    // overflow. Three symbols and length 4 give 81. An empty alphabet gives 1 for length 0 and 0
    // for longer words; the max keeps the division from being by zero.
    long n = 1;
    for (int i = 0; i < length; ++i) {
        if (n > too_many / std::max(alphabet, 1)) {
            return too_many;
        }
        n *= alphabet;
    }
    return n;
}

long exhaustive(const Plan& plan) {
    // Two symbols up to length 3 give 1 + 2 + 4 + 8 = 15 words. Each term and the running sum are
    // at most too_many, itself at most a quarter of LONG_MAX, so adding before capping cannot
    // overflow.
    long n = 0;
    for (int length = 0; length <= plan.up_to; ++length) {
        n = std::min(n + power(plan.alphabet, length), too_many);
    }
    return n;
}

// Random words are longer than every word run in order, so none is run twice.
long random_words(const Plan& plan) {
    return plan.max_length > plan.up_to && plan.alphabet > 0 ? plan.random : 0;
}

// A draw that depends on the seed and the draw's number alone, so that any process can
// make any random word.
unsigned long long mixed(unsigned long long x) {
    // Unsigned arithmetic wraps here by design. The function keeps no state, so equal arguments
    // give equal results in every process.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// ---- Runs ---------------------------------------------------------------------

void load_word(const void* context) {
    const auto* loading = static_cast<const Loading*>(context);
    // The order matters: init comes first, then the word from left to right, then what the side
    // puts on its stack, which load_stack expects to do after init. A side without load_stack
    // starts with the stack that init leaves.
    stack_aut::init_stack_automaton();
    for (int i = 0; i < loading->length; ++i) {
        stack_aut::add_to_input(loading->input[i]);
    }
    if (loading->side->load_stack != nullptr) {
        loading->side->load_stack(loading->side->self);
    }
}

// The symbol of `side` whose text is that of `symbol`; `symbol` itself when none is.
Symbol own_symbol(const Side& side, Symbol symbol) {
    if (side.alphabet == nullptr) {
        return symbol;
    }
    // Rules may know a symbol by its address and not by its text, so a word has to be given in the
    // side's own pointers. Comparing addresses first spares the strcmp when both share the symbol;
    // the first match wins.
    for (int k = 0; side.alphabet[k] != nullptr; ++k) {
        if (side.alphabet[k] == symbol || std::strcmp(side.alphabet[k], symbol) == 0) {
            return side.alphabet[k];
        }
    }
    return symbol;
}

// ---- The report -------------------------------------------------------------

using text::put_escaped;

using outcome::Kind;
using outcome::Result;

} // namespace

void put_result(std::FILE* to, const Result& result) {
    const std::string_view word = outcome::report_word(result.kind);
    // A detail that starts with the result's word says it whole: "did not end within N steps".
    if (result.detail.length > word.size() && result.detail.text().substr(0, word.size()) == word &&
        !result.detail.cut) {
        put_escaped(to, result.detail.text());
        return;
    }
    std::fwrite(word.data(), 1, word.size(), to);
    if (result.detail.length > 0) {
        std::fputs(result.kind == Kind::accepted ? ": " : " (", to);
        put_escaped(to, result.detail.text());
        std::fputs(result.detail.cut ? "..." : "", to);
        std::fputs(result.kind == Kind::accepted ? "" : ")", to);
    } else if (result.kind == Kind::accepted) {
        std::fputs(", no code", to);
    }
}

namespace {

// How the program's result differs from the reference's, as a teacher says it.
void put_kind(std::FILE* to, int kind, long count) {
    // Undoes kind_of: with the seven kinds, 15 is 2 * 7 + 1, so the program's kind is 2 and the
    // reference's is 1. The three pairs that involve only accepting and rejecting get wording of
    // their own; other pairs are put together from the two tables below.
    const auto mine = static_cast<Kind>(kind / outcome::kinds);
    const auto theirs = static_cast<Kind>(kind % outcome::kinds);
    const char* words = count == 1 ? "word" : "words";
    if (mine == Kind::accepted && theirs == Kind::accepted) {
        std::fprintf(to, "emits other code for %ld %s", count, words);
    } else if (mine == Kind::accepted && theirs == Kind::rejected) {
        std::fprintf(to, "accepts %ld %s it should reject", count, words);
    } else if (mine == Kind::rejected && theirs == Kind::accepted) {
        std::fprintf(to, "rejects %ld %s it should accept", count, words);
    } else {
        // A check stops at a word its reference cannot read: no kind of it is counted.
        constexpr const char* doing[] = {
            "accepts",         "rejects",     "stops with an error in the run on",
            "does not end on", "cannot read", "crashes on",
            "loops on"};
        constexpr const char* done[] = {
            "accepts",      "rejects",        "stops with an error in the run",
            "does not end", "cannot read it", "crashes",
            "loops"};
        // Both tables are indexed by the value of Kind, so their entries must stand in the enum's
        // order. The assertion catches a missing entry but not two that are swapped.
        static_assert(std::size(doing) == std::size(done) &&
                      std::size(done) == static_cast<std::size_t>(outcome::kinds));
        std::fprintf(to, "%s %ld %s where the reference %s", doing[static_cast<int>(mine)], count,
                     words, done[static_cast<int>(theirs)]);
    }
}

// Whether every word asked about was compared whole.
bool whole(const Summary& summary) { return summary.in_part == 0 && summary.unasked == 0; }

void put_count_of_words(std::FILE* to, long count, const char* what) {
    std::fprintf(to, "%ld %s %s", count, count == 1 ? "word" : "words", what);
}

// ": W" after a count of one, ", the first W" after more; W may be the empty word.
void put_first(std::FILE* to, const Symbol* alphabet, const Plan& plan, long count, long first) {
    std::fputs(count == 1 ? ": " : ", the first: ", to);
    put_quoted_word(to, alphabet, word(plan, first));
}

// The notes of a one-line report: "; K compared only in part, the first W; K not checked: W".
void put_brief_notes(std::FILE* to, const Symbol* alphabet, const Plan& plan,
                     const Summary& summary) {
    if (summary.in_part > 0) {
        std::fprintf(to, "; %ld compared only in part", summary.in_part);
        put_first(to, alphabet, plan, summary.in_part, summary.first_in_part);
    }
    if (summary.unasked > 0) {
        std::fprintf(to, "; %ld not checked", summary.unasked);
        put_first(to, alphabet, plan, summary.unasked, summary.first_unasked);
    }
}

} // namespace

// Both parts are added before the cap, and numbers below exhaustive(plan) belong to the words in
// order. A change to this split has to be made in word and Walk as well.
long words(const Plan& plan) { return std::min(exhaustive(plan) + random_words(plan), too_many); }

Word word(const Plan& plan, long n) {
    Word w{};
    // Skips whole lengths until n falls inside one, then writes the rest as a number in base
    // alphabet, last symbol first. With two symbols, n = 5 passes the one word of length 0 and the
    // two of length 1, which leaves 2 among the four of length 2: the symbols 1, 0.
    if (n < exhaustive(plan)) {
        int length = 0;
        for (long count = power(plan.alphabet, length); n >= count;
             count = power(plan.alphabet, ++length)) {
            n -= count;
        }
        w.length = length;
        for (int i = length - 1; i >= 0; --i) {
            w.symbol[i] = static_cast<short>(n % plan.alphabet);
            n /= plan.alphabet;
        }
        return w;
    }
    // Random words are numbered from 0 again, and the seed is mixed with that number, so word n
    // does not depend on the words before it.
    const auto drawn = static_cast<unsigned long long>(n - exhaustive(plan));
    unsigned long long state = mixed(plan.seed ^ mixed(drawn));
    // Valid random numbers exist only when max_length is above up_to, so this is at least 1 and
    // the remainder below is defined. With 8 and 20 it is 12, and lengths run from 9 to 20.
    // max_length must not exceed max_word, the room in Word.
    const auto longer = static_cast<unsigned long long>(plan.max_length - plan.up_to);
    w.length = plan.up_to + 1 + static_cast<int>(state % longer);
    for (int i = 0; i < w.length; ++i) {
        // The state is mixed again for each symbol, so a symbol follows from the seed, the number
        // and its position in the word.
        state = mixed(state);
        w.symbol[i] = static_cast<short>(state % static_cast<unsigned long long>(plan.alphabet));
    }
    return w;
}

// Members are initialised in the order of their declaration, so word_, declared last, can rely on
// all_. Starting at or past the end gives an empty word in place of a draw that does not exist.
// The name is qualified because the member function word hides the free one.
Walk::Walk(const Plan& plan, long from)
    : plan_(&plan), in_order_(exhaustive(plan)), all_(words(plan)), number_(from),
      word_(from < all_ ? check::word(plan, from) : Word{}) {}

void Walk::next() {
    ++number_;
    // The first random word has the number in_order_, so it is drawn and not stepped to. Past the
    // last word only the number moves on and word_ keeps its value; callers have to compare
    // number() with the count of words.
    if (number_ >= in_order_) {
        if (number_ < all_) {
            word_ = check::word(*plan_, number_);
        }
        return;
    }
    // The next in order: the last symbol that is not the alphabet's last goes one on and
    // those after it start again; after the last word of a length, the first one longer.
    int i = word_.length - 1;
    // Works like an odometer. With two symbols, 0 1 1 becomes 1 0 0. In 1 1 both places return to
    // 0 and i falls to -1, so one more 0 is appended and 0 0 0 follows. The result must stay equal
    // to what word gives for the same number.
    while (i >= 0 && word_.symbol[i] == plan_->alphabet - 1) {
        word_.symbol[i--] = 0;
    }
    if (i >= 0) {
        ++word_.symbol[i];
    } else {
        word_.symbol[word_.length++] = 0;
    }
}

stack_aut::Run run_of(const Side& side, const Symbol* alphabet, const Word& w, long budget,
                      Loading& loading) {
    // The word in the side's own symbols: those of the same texts.
    loading.side = &side;
    loading.length = w.length;
    for (int i = 0; i < w.length; ++i) {
        const Symbol symbol = alphabet[w.symbol[i]];
        // The same array means the symbols are already the side's own, and the search by text is
        // spared. Otherwise the search is made for each symbol of each word, which map_side avoids
        // by doing it once.
        loading.input[i] = side.alphabet == alphabet ? symbol : own_symbol(side, symbol);
    }
    // The run keeps only the address of loading, and load_word reads it when the run is loaded;
    // changing loading before then changes the word that is run.
    return {side.rules, load_word, &loading, budget};
}

Result run_word(const Side& side, const Symbol* alphabet, const Word& w, long budget) {
    // One static buffer serves all calls of this overload, so two calls must not overlap. The
    // overload for a mapped side has a buffer of its own.
    static Loading loading;
    Result result;
    outcome::gather(run_of(side, alphabet, w, budget, loading), result);
    return result;
}

void map_side(const Side& side, const Symbol* alphabet, Mapped_side& into) {
    into.side = &side;
    into.alphabet = alphabet;
    int count = 0;
    // The null test comes first, so reading stops at the end of a short alphabet. One of exactly
    // 1024 symbols is still mapped, as the null is then found at index 1024; one of 1025 is not.
    while (alphabet[count] != nullptr && count < most_mapped) {
        ++count;
    }
    into.mapped = alphabet[count] == nullptr;
    // Leaves the table unfilled; run_of sees the flag and looks the symbols up for each word. The
    // side and the alphabet are set above, before this return, because that path needs them.
    if (!into.mapped) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        into.symbol[i] = side.alphabet == alphabet ? alphabet[i] : own_symbol(side, alphabet[i]);
    }
}

stack_aut::Run run_of(const Mapped_side& side, const Word& w, long budget, Loading& loading) {
    if (!side.mapped) {
        return run_of(*side.side, side.alphabet, w, budget, loading);
    }
    // Needs no text search: a word holds indexes into the checked alphabet, and the table filled
    // by map_side has the side's symbol at the same index. The word must therefore have been made
    // for that alphabet.
    loading.side = side.side;
    loading.length = w.length;
    for (int i = 0; i < w.length; ++i) {
        loading.input[i] = side.symbol[w.symbol[i]];
    }
    return {side.side->rules, load_word, &loading, budget};
}

void run_word(const Mapped_side& side, const Word& w, long budget, Result& result,
              const outcome::Code_hook* hook) {
    static Loading loading;
    outcome::gather(run_of(side, w, budget, loading), result, hook);
}

Compact compact(const Result& result) {
    Compact c{result.kind, Form::whole, {}, {}};
    // Only an accepted run has code to compare; for other kinds the hashes stay 0 and agreement
    // does not look at them. The page form is not filled in here, so a comparison with a reference
    // in that form needs its hash and cut flag set separately.
    if (result.kind == Kind::accepted) {
        c.code[static_cast<int>(Form::whole)] = result.code;
        c.code[static_cast<int>(Form::first_bytes)] =
            outcome::hash_more(outcome::hash_start, result.detail.text());
        c.cut[static_cast<int>(Form::first_bytes)] = result.detail.cut;
    }
    return c;
}

namespace {

// A run shown to loop and one that spent its budget both never end: no disagreement.
Kind as_compared(Kind kind) { return kind == Kind::loops ? Kind::no_end : kind; }

} // namespace

Agreement agreement(const Compact& program, const Compact& reference) {
    // Kinds are compared before code. A run that loops and one that spends its budget count as the
    // same, so such a pair agrees here although kind_of would number the two kinds differently.
    if (as_compared(program.kind) != as_compared(reference.kind)) {
        return Agreement::disagree;
    }
    if (program.kind != Kind::accepted) {
        return Agreement::agree;
    }
    // The reference's form decides which hash is compared, so the program's result must have that
    // form filled in. Form::none has no place in the arrays, which hold three forms; count turns
    // such words away before it calls this.
    const int form = static_cast<int>(reference.form);
    if (program.code[form] != reference.code[form]) {
        return Agreement::disagree;
    }
    switch (reference.form) {
    case Form::first_bytes:
        // Code longer than what is kept on one side only is other code.
        if (program.cut[form] != reference.cut[form]) {
            return Agreement::disagree;
        }
        // Equal first bytes, cut on both sides, show only that the code agrees as far as it was
        // kept. With neither side cut, the bytes are the whole code and the agreement is full.
        return program.cut[form] ? Agreement::in_part : Agreement::agree;
    case Form::page:
        return program.cut[form] || reference.cut[form] ? Agreement::in_part : Agreement::agree;
    case Form::whole:
    case Form::none:
        break;
    }
    return Agreement::agree;
}

bool disagree(const Compact& program, const Compact& reference) {
    return agreement(program, reference) == Agreement::disagree;
}

int kind_of(const Compact& program, const Compact& reference) {
    // Gives each ordered pair of kinds its own index below kinds * kinds, the size of the
    // summary's arrays. Swapping the arguments gives another index: accepting what should be
    // rejected is not the same as rejecting what should be accepted.
    return static_cast<int>(program.kind) * outcome::kinds + static_cast<int>(reference.kind);
}

void count(Summary& summary, long n, const Compact& program, const Compact& reference, int show) {
    // A word without an answer is counted apart and does not enter checked, so the totals in the
    // reports speak only of words that were compared.
    if (reference.form == Form::none) {
        if (summary.unasked++ == 0) {
            summary.first_unasked = n;
        }
        return;
    }
    ++summary.checked;
    const Agreement agreed = agreement(program, reference);
    // The increment runs only for an agreement in part, since && stops before it otherwise.
    // Testing the old value for 0 records the first such word; this and the first of each kind are
    // the lowest numbers only if words are counted in rising order.
    if (agreed == Agreement::in_part && summary.in_part++ == 0) {
        summary.first_in_part = n;
    }
    if (agreed != Agreement::disagree) {
        return;
    }
    const int kind = kind_of(program, reference);
    if (summary.count[kind]++ == 0) {
        summary.first[kind] = n;
    }
    // Disagreements past the limit are still counted by kind, only not listed. show must be at
    // most most_shown, the size of the array.
    if (summary.shown_count < show) {
        summary.shown[summary.shown_count++] = n;
    }
}

void join(Summary& into, const Summary& later, int show) {
    into.checked += later.checked;
    for (int k = 0; k < kinds_of_disagreement; ++k) {
        // The test has to come before the addition, while count still speaks of the earlier range
        // alone. If that has none of kind k and the later one has 4 from word 120 on, first
        // becomes 120; if it already has 2 from word 7 on, 7 stays.
        if (into.count[k] == 0) {
            into.first[k] = later.first[k];
        }
        into.count[k] += later.count[k];
    }
    // The earlier range's words stay in front and the later ones fill what room is left. With show
    // 3, two earlier and two later words give three, and the last is dropped.
    for (int i = 0; i < later.shown_count && into.shown_count < show; ++i) {
        into.shown[into.shown_count++] = later.shown[i];
    }
    if (into.in_part == 0) {
        into.first_in_part = later.first_in_part;
    }
    into.in_part += later.in_part;
    if (into.unasked == 0) {
        into.first_unasked = later.first_unasked;
    }
    into.unasked += later.unasked;
}

void write_word(std::FILE* to, const Symbol* alphabet, const Word& w) {
    // The buffer is shared by all calls and holds the word only until it is written out.
    static char text[max_word_text];
    const bool whole = word_text(alphabet, w, text, sizeof text);
    put_escaped(to, text);
    std::fputs(whole ? "" : "...", to);
}

void put_quoted_word(std::FILE* to, const Symbol* alphabet, const Word& w) {
    if (w.length == 0) {
        std::fputs("the empty word", to);
        return;
    }
    std::fputc('"', to);
    write_word(to, alphabet, w);
    std::fputc('"', to);
}

long program_budget(const Plan& plan, const Result& reference) {
    // A reference that did not end gives no row count to scale from, so the program then gets the
    // plan's full budget, as it does when the budget is fixed.
    if (plan.fixed_budget || reference.kind == Kind::no_end || plan.budget == 0) {
        return plan.budget;
    }
    // Capping the rows at a sixteenth of LONG_MAX keeps ten times their number plus the margin
    // within long. A reference of 500 rows allows 15000 steps; one of 200000 would allow 2010000,
    // which a plan's budget of 1000000 cuts back.
    const long rows = static_cast<long>(std::min<std::size_t>(reference.rows, LONG_MAX / 16));
    return std::min(plan.budget, budget_factor * rows + budget_margin);
}

bool word_text(const Symbol* alphabet, const Word& w, char* into, std::size_t room) {
    // One longer text anywhere puts blanks between all symbols, because the word could not be read
    // back otherwise: "a" and "b" give "ab", but "ab" and "c" give "ab c".
    bool single = true;
    for (int i = 0; i < w.length; ++i) {
        single = single && std::strlen(alphabet[w.symbol[i]]) == 1;
    }
    std::size_t at = 0;
    bool whole = true;
    auto put_text = [&](std::string_view text) {
        // One byte is kept for the NUL, so room must be at least 1 or the unsigned subtraction
        // wraps. In 4 bytes "ab c" is cut to "ab ": the last piece finds no room, copies 0 bytes
        // and turns whole to false, which no later piece can undo.
        const std::size_t n = std::min(text.size(), room - 1 - at);
        std::memcpy(into + at, text.data(), n);
        at += n;
        whole = whole && n == text.size();
    };
    for (int i = 0; i < w.length; ++i) {
        put_text(!single && i > 0 ? " " : "");
        put_text(alphabet[w.symbol[i]]);
    }
    into[at] = '\0';
    return whole;
}

bool same_alphabet(const Symbol* a, const Symbol* b) {
    auto covered = [](const Symbol* of, const Symbol* by) {
        for (; *of != nullptr; ++of) {
            bool found = false;
            for (const Symbol* s = by; *s != nullptr && !found; ++s) {
                found = std::strcmp(*of, *s) == 0;
            }
            if (!found) {
                return false;
            }
        }
        return true;
    };
    // Checking both directions makes the order of the symbols and repeated texts irrelevant, while
    // an extra symbol on either side is found.
    return covered(a, b) && covered(b, a);
}

void say_other_symbols(std::FILE* to, const char* tool, const Side& program,
                       const Side& reference) {
    std::fprintf(to, "%s: --against: ", tool);
    put_escaped(to, reference.name);
    std::fputs(" is written with other input symbols than ", to);
    put_escaped(to, program.name);
    // Lists both alphabets in full, the program's first, and reads each up to its null, so both
    // sides must have an alphabet here.
    for (const Side* side : {&program, &reference}) {
        std::fputs(side == &program ? ": " : "; ", to);
        put_escaped(to, side->name);
        std::fputs(" reads", to);
        for (const Symbol* s = side->alphabet; *s != nullptr; ++s) {
            std::fputc(' ', to);
            put_escaped(to, *s);
        }
    }
    std::fputc('\n', to);
}

int report(std::FILE* to, const char* program, const char* reference, const Symbol* alphabet,
           const Plan& plan, const Summary& summary, const Shown* shown, int show, bool tsv) {
    long disagreements = 0;
    for (const long n : summary.count) {
        disagreements += n;
    }
    // The heading is written even when no row follows, and the sentences on agreement are left
    // out, so the output stays a plain table.
    if (tsv) {
        std::fputs("word\tresult\treference\tdetail\treference detail\n", to);
    } else {
        std::fprintf(to, "%ld words checked: every word of length 0 to %d", summary.checked,
                     plan.up_to);
        if (random_words(plan) > 0) {
            std::fprintf(to, " and %ld random words of length %d to %d", random_words(plan),
                         plan.up_to + 1, plan.max_length);
        }
        std::fputs("\n", to);
        if (disagreements == 0 && whole(summary)) {
            put_escaped(to, program);
            std::fputs(" and ", to);
            put_escaped(to, reference);
            std::fputs(" agree on all of them\n", to);
            return 0;
        }
        if (disagreements == 0) {
            put_escaped(to, program);
            std::fputs(" and ", to);
            put_escaped(to, reference);
            std::fputs(" agree on every word compared whole\n", to);
            put_notes(to, alphabet, plan, summary);
            return 1;
        }
    }
    // shown[i] must hold the two results for the word numbered summary.shown[i]; the caller fills
    // it in that order and for as many words as are printed here.
    for (int i = 0; i < summary.shown_count && i < show; ++i) {
        const Word w = word(plan, summary.shown[i]);
        const Result& mine = shown[i].program;
        const Result& theirs = shown[i].reference;
        if (tsv) {
            write_word(to, alphabet, w);
            for (const Result* each : {&mine, &theirs}) {
                const std::string_view word = outcome::report_word(each->kind);
                std::fputc('\t', to);
                std::fwrite(word.data(), 1, word.size(), to);
            }
            // A second pass over the same two results, because the heading puts both result words
            // before both details.
            for (const Result* each : {&mine, &theirs}) {
                std::fputc('\t', to);
                put_escaped(to, each->detail.text());
            }
            std::fputs("\n", to);
            continue;
        }
        std::fputs(i == 0 ? "first disagreement: " : "disagreement: ", to);
        if (w.length == 0) {
            std::fputs("the empty word", to);
        } else {
            write_word(to, alphabet, w);
        }
        std::fputs("\n  ", to);
        put_escaped(to, program);
        std::fputs(": ", to);
        put_result(to, mine);
        std::fputs("\n  ", to);
        put_escaped(to, reference);
        std::fputs(": ", to);
        put_result(to, theirs);
        std::fputs("\n", to);
    }
    if (tsv) {
        // Notes would break the table, so none are written; words compared in part or not checked
        // show only in the return value of 1.
        return disagreements == 0 && whole(summary) ? 0 : 1;
    }
    std::fprintf(to, "%ld disagreement%s in all:\n", disagreements, disagreements == 1 ? "" : "s");
    for (int k = 0; k < kinds_of_disagreement; ++k) {
        // Reached only with at least one disagreement, since the plain report has returned above
        // otherwise. Kinds come in the order of kind_of's index, grouped by the program's kind.
        if (summary.count[k] == 0) {
            continue;
        }
        std::fputs("  ", to);
        put_escaped(to, program);
        std::fputs(" ", to);
        put_kind(to, k, summary.count[k]);
        const Word w = word(plan, summary.first[k]);
        if (w.length == 0) {
            std::fputs(summary.count[k] == 1 ? ": the empty word" : ", the empty word first", to);
        } else {
            std::fputs(summary.count[k] == 1 ? ": " : ", the shortest ", to);
            write_word(to, alphabet, w);
        }
        std::fputs("\n", to);
    }
    put_notes(to, alphabet, plan, summary);
    return 1;
}

void put_notes(std::FILE* to, const Symbol* alphabet, const Plan& plan, const Summary& summary) {
    // Each group is tested by itself, so a summary may give one line, both or none. The first word
    // of a group is rebuilt from its number, which requires the plan the summary was counted with.
    if (summary.in_part > 0) {
        put_count_of_words(to, summary.in_part,
                           "agree only as far as the reference's answer keeps their code");
        put_first(to, alphabet, plan, summary.in_part, summary.first_in_part);
        std::fputs("\n", to);
    }
    if (summary.unasked > 0) {
        put_count_of_words(to, summary.unasked,
                           "not checked: the reference cannot be asked about them");
        put_first(to, alphabet, plan, summary.unasked, summary.first_unasked);
        std::fputs("\n", to);
    }
}

int report_line(std::FILE* to, const char* program, const Symbol* alphabet, const Plan& plan,
                const Summary& summary, const Shown* shown) {
    long disagreements = 0;
    for (const long n : summary.count) {
        disagreements += n;
    }
    put_escaped(to, program);
    if (disagreements == 0 && whole(summary)) {
        std::fprintf(to, ": agrees on %ld words\n", summary.checked);
        return 0;
    }
    if (disagreements == 0) {
        // Words compared in part belong to checked but are not claimed as agreeing: with 100
        // checked and 4 in part the line says 96 of 100, and the notes name the first of the 4.
        std::fprintf(to, ": agrees on %ld of %ld words", summary.checked - summary.in_part,
                     summary.checked);
        put_brief_notes(to, alphabet, plan, summary);
        std::fputs("\n", to);
        return 1;
    }
    std::fprintf(to, ": disagrees on %ld of %ld words, first on ", disagreements, summary.checked);
    // Relies on the summary having been counted with show of at least 1, so that the first
    // disagreement is recorded, and on shown[0] holding the results for that same word.
    put_quoted_word(to, alphabet, word(plan, summary.shown[0]));
    std::fputs(": ", to);
    put_result(to, shown[0].program);
    std::fputs("; the reference: ", to);
    put_result(to, shown[0].reference);
    put_brief_notes(to, alphabet, plan, summary);
    std::fputs("\n", to);
    return 1;
}

} // namespace check

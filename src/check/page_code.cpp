// Page code: a page's data read line by line, its strings unescaped, and the same made of a run.
#include "page_code.h"

#include "escape.h"
#include "js_text.h"
#include "latex_rows.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace page_code {

namespace {

using outcome::Kind;

// What the rows cut: an operand to 242 bytes inside its wrapping, an output to 4 KiB.
constexpr std::size_t operand_room = 242;
// Code::add takes an output that reaches this size as cut, for its length cannot tell a whole one
// of that size from a shortened one.
constexpr std::size_t output_room = 4096;

constexpr std::string_view wrap_open = "\\ensuremath{";

// The bytes need no terminating zero: the length is tested first, so memcmp stays inside them.
bool starts(const char* bytes, std::size_t length, std::string_view with) {
    return length >= with.size() && std::memcmp(bytes, with.data(), with.size()) == 0;
}

// The number after `name` in `text`, or -1.
long number_after(std::string_view text, std::string_view name) {
    // The digits must follow at once, as from_chars skips no blanks; callers therefore put the
    // blank in the name. "status: " in "status: 3, budget: 500" gives 3.
    const std::size_t at = text.find(name);
    if (at == std::string_view::npos) {
        return -1;
    }
    long n = -1;
    const char* from = text.data() + at + name.size();
    const std::from_chars_result r = std::from_chars(from, text.data() + text.size(), n);
    return r.ec == std::errc() && r.ptr != from ? n : -1;
}

// ---- An output of this process as the page would show it ------------------------

// The string js_text writes of an output, read back as the page's reader reads it.
struct Shown {
    char text[16384];
    std::size_t length;
    bool cut;
    bool inside;
    Unescaping unescaping;
};
// Static because read_back is handed bytes alone, with no context to carry its state. add_output
// resets it for each output, so only one can be read back at a time.
constinit Shown shown = {};

// The string may come in several pieces, so `inside` and the unescaping last from call to call.
// Bytes before the opening quote are passed over.
void read_back(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (!shown.inside) {
            shown.inside = bytes[i] == '"';
        } else if (!shown.unescaping.take(bytes[i], shown.text, sizeof shown.text, shown.length,
                                          shown.cut)) {
            shown.inside = false;
        }
    }
}

// Sends a run's output through the same escaping, unescaping and unwrapping as a page's, so that
// hashes from the two sides can be compared. `context` is the Code given to hook.
void add_output(void* context, const char* format, const char* operand) {
    shown.length = 0;
    shown.cut = false;
    shown.inside = false;
    shown.unescaping = Unescaping{};
    js_text::put_string(latex_rows::output_text(format, operand), read_back);
    static_cast<Code*>(context)->add(std::string_view(shown.text, shown.length),
                                     shown.unescaping.lost || shown.cut);
}

} // namespace

bool Unescaping::take(char c, char* into, std::size_t size, std::size_t& length, bool& cut) {
    unsigned char bytes[3];
    std::size_t count = 1;
    bytes[0] = static_cast<unsigned char>(c);
    if (escape == 0) {
        if (c == '"') {
            return false;
        }
        if (c == '\\') {
            escape = 1;
            return true;
        }
    } else if (escape == 1) {
        // After a backslash a byte other than u stands for itself, which serves for an escaped
        // quote or backslash.
        escape = c == 'u' ? 2 : 0;
        code_point = 0;
        if (escape == 2) {
            return true;
        }
    } else {
        code_point = code_point * 16 + static_cast<unsigned>(std::max(text::hex_digit(c), 0));
        // Four digits bring `escape` from 2 to 6; until then nothing is written.
        if (++escape < 6) {
            return true;
        }
        escape = 0;
        // U+FFFD is the replacement character: what stood there cannot be known any more, so the
        // text is marked as not exact.
        lost = lost || code_point == 0xfffd;
        if (code_point < 0x80) {
            bytes[0] = static_cast<unsigned char>(code_point);
        } else if (code_point < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xc0 | (code_point >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3f));
            count = 2;
        } else {
            bytes[0] = static_cast<unsigned char>(0xe0 | (code_point >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3f));
            bytes[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3f));
            count = 3;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Once the room is full, bytes are dropped but reading goes on, so the closing quote is
        // still found. With a size of 0 a string is merely passed over.
        if (length < size) {
            into[length++] = static_cast<char>(bytes[i]);
        } else {
            cut = true;
        }
    }
    return true;
}

// Takes the first wrapping out: "push \ensuremath{x};" gives "push x;" and operand "x". Without a
// wrapping, without its closing brace, or with a text larger than `room`, the text comes back as
// it is and the operand is empty. The result may point into `room` and the operand into the text
// given, so both must outlive their use.
std::string_view unwrapped(std::string_view shown_text, char* room, std::size_t size,
                           std::string_view& operand) {
    operand = {};
    const std::size_t open = shown_text.find(wrap_open);
    if (open == std::string_view::npos || shown_text.size() > size) {
        return shown_text;
    }
    // Its closing brace: braces balance inside, and a backslash escapes the byte after it.
    const std::size_t from = open + wrap_open.size();
    std::size_t close = from;
    for (int depth = 1; close < shown_text.size(); ++close) {
        const char c = shown_text[close];
        if (c == '\\') {
            // Steps over the escaped byte, so an escaped brace does not count. A backslash at the
            // very end takes `close` past the size, hence the >= below.
            ++close;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            break;
        }
    }
    if (close >= shown_text.size()) {
        return shown_text;
    }
    operand = text::part(shown_text, from, close - from);
    // The result is shorter than the shown text, which was found to fit in `room`, so the three
    // copies fit too.
    std::memcpy(room, shown_text.data(), open);
    std::memcpy(room + open, operand.data(), operand.size());
    const std::string_view rest = text::part(shown_text, close + 1);
    std::memcpy(room + open + operand.size(), rest.data(), rest.size());
    return {room, open + operand.size() + rest.size()};
}

void Code::clear() {
    // The hash is stored XORed with hash_start, so 0 stands for no code; add undoes this before
    // hashing and restores it after.
    hash_ = 0;
    cut_ = false;
    filled_ = false;
    kept_.clear();
}

void Code::add(std::string_view shown_text, bool lost) {
    static char room[sizeof shown.text];
    std::string_view operand;
    const std::string_view text = unwrapped(shown_text, room, sizeof room, operand);
    // Joined as a batch's detail joins outputs: "; " after code that is not empty.
    unsigned long long hash = hash_ ^ outcome::hash_start;
    if (filled_) {
        hash = outcome::hash_more(hash, "; ");
        kept_ << "; ";
    }
    // Set after the separator is decided, so empty outputs at the start leave no "; " behind: "",
    // "a", "b" give "a; b".
    filled_ = filled_ || !text.empty();
    hash = outcome::hash_more(hash, text);
    hash_ = hash ^ outcome::hash_start;
    kept_ << text;
    // A piece that just reaches its limit counts as cut, as it may have been longer. Once set, the
    // mark stays until clear.
    cut_ = cut_ || lost || operand.size() >= operand_room || shown_text.size() >= output_room;
}

// Holds the address of `code`, which must live until the gathering is over.
outcome::Code_hook hook(Code& code) { return {add_output, &code}; }

// ---- Reading a page ---------------------------------------------------------------

void Reader::start() { *this = Reader{}; }

// Stops at the first byte after the completing line, and on a broken page at once; only start
// leads out of either phase.
void Reader::take(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length && phase_ != Phase::tail && phase_ != Phase::broken; ++i) {
        take(bytes[i]);
    }
}

void Reader::take(char c) {
    // Only the line's beginning is kept, but length_ counts on, bytes of strings included, so
    // end_line can tell an exact line from a longer one that begins alike.
    if (length_ < sizeof first_) {
        first_[length_] = c;
    }
    if (string_ != String::none) {
        // The page's strings hold no line end of their own.
        if (c == '\n') {
            phase_ = Phase::broken;
            return;
        }
        ++length_;
        // A string of no interest is still unescaped, with no room to write to, since only that
        // tells its closing quote from an escaped one.
        const bool kept = string_ != String::skipped;
        if (unescaping_.take(c, text_, kept ? sizeof text_ : 0, text_length_, text_cut_)) {
            return;
        }
        const std::string_view text(text_, text_length_);
        const bool lost = unescaping_.lost || text_cut_;
        switch (string_) {
        case String::output:
            code_.add(text, lost);
            break;
        case String::ko: {
            static char room[sizeof text_];
            std::string_view operand;
            ko_.clear();
            ko_ << unwrapped(text, room, sizeof room, operand);
            break;
        }
        case String::error:
            error_.clear();
            error_ << text;
            break;
        case String::none:
        case String::skipped:
            break;
        }
        string_ = String::none;
        return;
    }
    if (c == '\n') {
        end_line();
        return;
    }
    ++length_;
    // Before the data the page holds its style, whose quotes are no strings of the data.
    if (phase_ == Phase::head) {
        return;
    }
    if (c == '"') {
        open_string();
        return;
    }
    // A sliding window over the latest bytes outside strings. The quote itself is not put in, so
    // when a string opens the window ends with the key before it.
    std::memmove(last_, last_ + 1, sizeof last_ - 1);
    last_[sizeof last_ - 1] = c;
    // The line without its strings, so numbers searched in end_line cannot come from quoted text.
    if (plain_length_ < sizeof plain_) {
        plain_[plain_length_++] = c;
    }
}

// Settles what a string is from the line's beginning and the key just before the quote; one that
// fits no case is skipped.
void Reader::open_string() {
    const std::string_view last(last_, sizeof last_);
    // length_ already counts the opening quote, which is no part of the line's beginning.
    const std::size_t first = std::min(length_ - 1, sizeof first_);
    string_ = String::skipped;
    // "{ko:" is four bytes, so only a string standing directly after it is the message; one after
    // further plain bytes is skipped.
    if (phase_ == Phase::lines && starts(first_, first, "{ko:") && plain_length_ == 4) {
        string_ = String::ko;
    } else if (phase_ == Phase::lines && !starts(first_, first, "{tape:") &&
               !starts(first_, first, "{ko:") &&
               (text::part(last, 5) == ",o:" || text::part(last, 5) == "{o:")) {
        string_ = String::output;
    } else if (phase_ == Phase::end && text::part(last, 1) == "error: ") {
        string_ = String::error;
    }
    // A fresh start for each string, else a lost character or a cut in one would mark the next.
    unescaping_ = Unescaping{};
    text_length_ = 0;
    text_cut_ = false;
}

void Reader::end_line() {
    const std::size_t first = std::min(length_, sizeof first_);
    const std::string_view line(first_, first);
    switch (phase_) {
    case Phase::head:
        // Length and text together ask for exactly this line; the text alone could be the start of
        // a longer one.
        if (length_ == 8 && line == "lines: [") {
            phase_ = Phase::lines;
        }
        break;
    case Phase::lines:
        if (length_ == 2 && line == "],") {
            phase_ = Phase::end;
        } else if (starts(first_, first, "{tape:") || starts(first_, first, "{ko:")) {
        } else if (starts(first_, first, "{")) {
            // Lines for the tape and the ko message are let through above without counting, so
            // rows_ counts the other lines that open with a brace.
            ++rows_;
        } else {
            phase_ = Phase::broken;
        }
        break;
    case Phase::end: {
        const std::string_view plain(plain_, plain_length_);
        if (starts(first_, first, "end: {status: ")) {
            status_ = number_after(plain, "status: ");
            budget_ = number_after(plain, "budget: ");
            // A missing number reads as -1, and the completing line is then refused.
            ended_ = status_ >= 0 && budget_ >= 0;
        } else if (length_ == 16 && line == "complete: true};" && ended_) {
            // The completing line counts only after a sound end line. This is the one way into the
            // tail, so a page broken off earlier cannot pass finish.
            phase_ = Phase::tail;
        } else {
            phase_ = Phase::broken;
        }
        break;
    }
    case Phase::tail:
    case Phase::broken:
        break;
    }
    length_ = 0;
    plain_length_ = 0;
    // Clears the window so that a key ending one line cannot be taken for the key of a string
    // opening the next.
    std::memset(last_, 0, sizeof last_);
}

// Returns false for a page not read to its completing line, leaving everything untouched, and for
// an unknown status, when result and answer are already reset; use them only after true.
bool Reader::finish(outcome::Result& result, check::Compact& answer, int& status) {
    if (phase_ != Phase::tail) {
        return false;
    }
    result.rows = rows_;
    result.detail.clear();
    // The page's hash goes into the answer under its form, not here; `code` stays that of empty
    // code.
    result.code = outcome::hash_start;
    answer = check::Compact{};
    answer.form = check::Form::page;
    switch (status_) {
    case stack_aut::exit_ok:
        result.kind = Kind::accepted;
        result.detail = code_.kept();
        // Only an accepted run has code to compare, so for the other endings the answer's hash and
        // cut mark keep their defaults.
        answer.code[static_cast<int>(check::Form::page)] = code_.hash();
        answer.cut[static_cast<int>(check::Form::page)] = code_.cut();
        break;
    case stack_aut::exit_ko:
        result.kind = Kind::rejected;
        result.detail = ko_;
        break;
    case stack_aut::exit_compiler_error:
        result.kind = Kind::compiler_error;
        result.detail = error_;
        break;
    case stack_aut::exit_budget_spent:
        result.kind = Kind::no_end;
        result.detail << "did not end within " << static_cast<std::size_t>(budget_) << " steps";
        break;
    default:
        return false;
    }
    answer.kind = result.kind;
    status = static_cast<int>(status_);
    return true;
}

} // namespace page_code

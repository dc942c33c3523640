// Page code: a run's result as its trace page tells it, read from a page and made in process alike.
#pragma once

#include "check.h"
#include "outcome.h"

#include <cstddef>
#include <string_view>

namespace page_code {

// The code of an accepted run in check::Form::page: each output as a trace page shows it,
// its operand's \ensuremath{...} unwrapped again and a byte that is not UTF-8 as U+FFFD,
// joined by "; ". Cut where the page may have cut an operand or an output, or lost a byte.
class Code {
  public:
    void clear();
    // One output as the page's string holds it, its escapes undone; `lost`: a byte of it
    // was not UTF-8.
    void add(std::string_view shown, bool lost);
    unsigned long long hash() const { return hash_ ^ outcome::hash_start; }
    bool cut() const { return cut_; }
    // Its first bytes, as a report shows them.
    const outcome::Detail& kept() const { return kept_; }

  private:
    // Kept apart from the hash's start, so that a code of zeros is an empty one.
    unsigned long long hash_ = 0;
    bool cut_ = false;
    bool filled_ = false; // not empty
    outcome::Detail kept_ = {};
};

// A string literal of a page's data, its escapes undone as its bytes come (as js_text
// writes them: \" \\ \uXXXX, other bytes as they are).
struct Unescaping {
    int escape = 0; // 0: none; 1: after a backslash; 2 to 5: the hex digits of \u to come
    unsigned code_point = 0;
    bool lost = false; // a \ufffd: a byte that was not UTF-8
    // Puts what `c` stands for into `into` (room for `size`, `length` used, `cut` when it
    // is full); false when `c` ends the string.
    bool take(char c, char* into, std::size_t size, std::size_t& length, bool& cut);
};

// What makes `code` of a run gathered in this process, as its page would show it.
outcome::Code_hook hook(Code& code);

// Unwraps the first \ensuremath{...} of an output as a row shows it; the rest stays.
// `operand` is what stood inside it, or empty when there is none.
std::string_view unwrapped(std::string_view shown, char* room, std::size_t size,
                           std::string_view& operand);

// Reads a trace page (--html) as it comes, in pieces of any size, and keeps what it tells
// of the run: how it ended, its rows and its code.
class Reader {
  public:
    void start();
    void take(const char* bytes, std::size_t length);
    // Whether the page was whole; then `result` holds the run's result, `answer` its
    // kind and code in Form::page, and `status` the exit status the page gives.
    bool finish(outcome::Result& result, check::Compact& answer, int& status);

  private:
    void take(char c);
    void end_line();
    void open_string();

    enum class Phase { head, lines, end, tail, broken };
    Phase phase_ = Phase::head;
    // The line read so far: its first bytes, its length, the last bytes outside strings,
    // and those outside strings of the line that ends the data (status, budget).
    char first_[16] = {};
    std::size_t length_ = 0;
    char last_[8] = {};
    char plain_[128] = {};
    std::size_t plain_length_ = 0;
    // A string being read, and where it goes.
    enum class String { none, skipped, output, ko, error };
    String string_ = String::none;
    Unescaping unescaping_;
    char text_[16384] = {};
    std::size_t text_length_ = 0;
    bool text_cut_ = false;
    // What the page told.
    std::size_t rows_ = 0;
    Code code_ = {};
    outcome::Detail ko_ = {};
    outcome::Detail error_ = {};
    bool ended_ = false; // the line that ends the data was read
    long status_ = 0;
    long budget_ = 0;
};

} // namespace page_code

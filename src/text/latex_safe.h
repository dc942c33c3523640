// LaTeX safe subset: what a symbol's text or an output's text may hold to go into a trace.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// Where a text goes: a symbol's text and an output's operand are set in math, an output's
// format in text.
enum class Latex_mode : unsigned char { math, text };

// Why a text is refused; none: it is safe.
enum class Latex_fault : unsigned char {
    none,
    command,     // a command outside the list (piece: the command)
    special,     // a character LaTeX acts on (piece: it; instead: what to write)
    brace,       // a brace without its pair (piece: it)
    script,      // `_` or `^` with nothing to put below or above (piece: it)
    two_scripts, // a second `_` or `^` on one symbol (piece: it)
    argument,    // a command without its {...} (piece: the command)
    hole,        // %s where the operand cannot go: inside math
};

struct Latex_check {
    Latex_fault fault = Latex_fault::none;
    std::size_t at = 0;         // of the piece in the text
    std::string_view piece;     // what is refused
    std::string_view instead{}; // what to write in its place, when there is one
};

// The first piece of `text` that the trace's LaTeX may not hold, in `mode`: letters,
// digits, blanks, safe punctuation, balanced braces, `_` and `^` (in math) before a
// letter, a digit, a command or {...}, and the commands of a fixed list. `%s` stands for
// the operand when `hole` (an output's format).
Latex_check check_latex(std::string_view text, Latex_mode mode, bool hole = false);

// The name of the list's command `i`, without its backslash; empty past the last.
std::string_view latex_command(std::size_t i);

} // namespace text

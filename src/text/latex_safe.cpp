// LaTeX safe subset: a text read once, left to right, with the groups it opens on a small stack.
#include "latex_safe.h"

#include <algorithm>
#include <iterator>

namespace text {

namespace {

using std::string_view;

// Where a command may stand, and what its one argument, when it takes one, is set in.
enum Where : unsigned char { in_math = 1, in_text = 2, anywhere = 3 };
// The mode of the braces after a command, whatever mode the command itself stands in: \text opens
// text inside math, \ensuremath opens math inside text. With no_argument no brace is asked for,
// and one that follows is an ordinary group.
enum Argument : unsigned char { no_argument, math_argument, text_argument };

struct Command {
    const char* name; // without its backslash
    // A bit mask: anywhere is 1 | 2 = 3, so it passes the test of command_named in either mode.
    Where where;
    Argument argument;
};

// Nothing here reads, writes or defines: each sets a character or changes a font.
constexpr Command commands[] = {
    {"#", anywhere, no_argument},
    {"$", anywhere, no_argument},
    {"%", anywhere, no_argument},
    {"&", anywhere, no_argument},
    {"_", anywhere, no_argument},
    {"{", anywhere, no_argument},
    {"}", anywhere, no_argument},
    {",", anywhere, no_argument},
    {"cent", anywhere, no_argument},
    {"alpha", in_math, no_argument},
    {"beta", in_math, no_argument},
    {"gamma", in_math, no_argument},
    {"delta", in_math, no_argument},
    {"epsilon", in_math, no_argument},
    {"varepsilon", in_math, no_argument},
    {"zeta", in_math, no_argument},
    {"eta", in_math, no_argument},
    {"theta", in_math, no_argument},
    {"vartheta", in_math, no_argument},
    {"iota", in_math, no_argument},
    {"kappa", in_math, no_argument},
    {"lambda", in_math, no_argument},
    {"mu", in_math, no_argument},
    {"nu", in_math, no_argument},
    {"xi", in_math, no_argument},
    {"pi", in_math, no_argument},
    {"varpi", in_math, no_argument},
    {"rho", in_math, no_argument},
    {"varrho", in_math, no_argument},
    {"sigma", in_math, no_argument},
    {"varsigma", in_math, no_argument},
    {"tau", in_math, no_argument},
    {"upsilon", in_math, no_argument},
    {"phi", in_math, no_argument},
    {"varphi", in_math, no_argument},
    {"chi", in_math, no_argument},
    {"psi", in_math, no_argument},
    {"omega", in_math, no_argument},
    {"Gamma", in_math, no_argument},
    {"Delta", in_math, no_argument},
    {"Theta", in_math, no_argument},
    {"Lambda", in_math, no_argument},
    {"Xi", in_math, no_argument},
    {"Pi", in_math, no_argument},
    {"Sigma", in_math, no_argument},
    {"Upsilon", in_math, no_argument},
    {"Phi", in_math, no_argument},
    {"Psi", in_math, no_argument},
    {"Omega", in_math, no_argument},
    {"cdot", in_math, no_argument},
    {"times", in_math, no_argument},
    {"to", in_math, no_argument},
    {"leftarrow", in_math, no_argument},
    {"rightarrow", in_math, no_argument},
    {"vdash", in_math, no_argument},
    {"bot", in_math, no_argument},
    {"top", in_math, no_argument},
    {"emptyset", in_math, no_argument},
    {"prime", in_math, no_argument},
    {"star", in_math, no_argument},
    {"circ", in_math, no_argument},
    {"bullet", in_math, no_argument},
    {"ldots", anywhere, no_argument},
    {"mathrm", in_math, math_argument},
    {"mathit", in_math, math_argument},
    {"mathbf", in_math, math_argument},
    {"mathsf", in_math, math_argument},
    {"mathtt", in_math, math_argument},
    {"mathcal", in_math, math_argument},
    {"text", in_math, text_argument},
    {"textit", in_text, text_argument},
    {"textbf", in_text, text_argument},
    {"texttt", in_text, text_argument},
    {"textrm", in_text, text_argument},
    {"textsf", in_text, text_argument},
    {"emph", in_text, text_argument},
    {"ensuremath", in_text, math_argument},
    {"textasciicircum", in_text, no_argument},
    {"textasciitilde", in_text, no_argument},
    {"textbackslash", in_text, no_argument},
    {"textbar", in_text, no_argument},
    {"textless", in_text, no_argument},
    {"textgreater", in_text, no_argument},
};

// Null for a name outside the list and for a listed one that may not stand in this mode: "alpha"
// is found in math and gives null in text. The whole name is compared, so "alphab" does not pass
// as "alpha".
const Command* command_named(string_view name, Latex_mode mode) {
    const Where here = mode == Latex_mode::math ? in_math : in_text;
    for (const Command& c : commands) {
        if (name == c.name && (c.where & here) != 0) {
            return &c;
        }
    }
    return nullptr;
}

// Plain ASCII ranges, independent of the locale: a byte of a multi-byte character is no letter, so
// check_latex refuses it as special.
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Punctuation LaTeX sets as itself, in text and in math.
constexpr bool is_plain(char c) {
    // The search does not see the literal's closing '\0', so '\0' is not plain. check_latex relies
    // on this when it uses '\0' for the end of the text after `_` or `^`.
    return string_view("!\"'()*+,-./:;<=>?@[]|`~").find(c) != string_view::npos;
}

// What a special character is written as instead, in text.
string_view written_instead(char c) {
    switch (c) {
    case '#':
        return "\\#";
    case '$':
        return "\\$";
    case '%':
        return "\\%";
    case '&':
        return "\\&";
    case '_':
        return "\\_";
    case '^':
        // The {} ends the command's name; without it a letter that follows in the text would be
        // read as part of the name.
        return "\\textasciicircum{}";
    case '\\':
        return "\\textbackslash{}";
    default:
        // Empty: the character is refused with nothing to offer in its place, as for a tab.
        return {};
    }
}

// A group: the mode its content is set in, whether it is the argument of `_` or `^`
// (whose symbol it leaves open), and the scripts the symbol before has.
struct Level {
    Latex_mode mode;
    // Set for a {...} directly after `_` or `^`. Closing such a group leaves the scripts of the
    // level below as they are, so x_{a}_b is still refused.
    bool script_argument;
    // Whether the symbol last read at this level has its subscript or superscript already. The
    // next symbol clears both.
    bool sub = false, sup = false;
    // The index of the opening brace, reported when the group is still open at the end of the
    // text.
    std::size_t opened_at = 0;
};

// Level 0 is the text itself, so at most 31 groups are open at once and the next one is refused.
constexpr int max_depth = 32;

} // namespace

// The names come in the table's order and none is empty, so a caller can count `i` up from 0 until
// an empty one ends the list.
std::string_view latex_command(std::size_t i) {
    return i < std::size(commands) ? commands[i].name : std::string_view{};
}

// Each turn of the loop either moves `i` forward or returns, so the first fault from the left is
// the one reported. The result's piece is a view into `text` and must not outlive it.
Latex_check check_latex(string_view text, Latex_mode mode, bool hole) {
    Level level[max_depth] = {{mode, false}};
    int depth = 0;
    // substr without its exception, which would bring the C++ library's exceptions and
    // their start-up allocation into every tool.
    const auto piece = [&](std::size_t at, std::size_t length) {
        // `at` is clamped first, so that text.size() - at cannot wrap around: at 5 in a text of 3
        // becomes 3, and the piece is empty.
        at = std::min(at, text.size());
        return string_view(text.data() + at, std::min(length, text.size() - at));
    };
    const auto fault = [&](Latex_fault f, std::size_t at, std::size_t length,
                           string_view instead = {}) {
        return Latex_check{f, at, piece(at, length), instead};
    };
    // A command at `at`, its backslash included: its length, 0 when there is none.
    const auto command_length = [&](std::size_t at) -> std::size_t {
        // A name is a run of letters or one other character: `\alpha1` gives 6, `\#a` gives 2. A
        // backslash that ends the text gives 1, which the callers take as a command without a
        // name.
        std::size_t end = at + 1;
        if (end < text.size() && is_letter(text[end])) {
            while (end < text.size() && is_letter(text[end])) {
                ++end;
            }
        } else if (end < text.size()) {
            ++end;
        }
        return end - at;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        // Stays bound to the level this character stands in, even after a branch below raises
        // `depth`; the pushes read the outer mode through it.
        Level& l = level[depth];
        const char c = text[i];
        if (is_letter(c) || is_digit(c) || is_plain(c)) {
            // A new symbol has no scripts yet: a_1b_2 passes, while a_1_2 is refused at its second
            // `_`.
            l.sub = l.sup = false;
            ++i;
        } else if (c == ' ') {
            // A blank leaves the scripts taken, since LaTeX ignores blanks in math: x_a _b is as
            // wrong as x_a_b.
            ++i;
        } else if (c == '{') {
            if (depth + 1 == max_depth) {
                return fault(Latex_fault::brace, i, 1);
            }
            // A plain group inherits the mode around it and starts with its own scripts free.
            level[++depth] = Level{l.mode, false, false, false, i};
            ++i;
        } else if (c == '}') {
            if (depth == 0) {
                return fault(Latex_fault::brace, i, 1);
            }
            // The flag is read from the group being closed, and `depth` then names the one around
            // it. Any group but a script's argument counts as a new symbol there, so x_1{y}_2
            // passes.
            if (!level[depth--].script_argument) {
                level[depth].sub = level[depth].sup = false;
            }
            ++i;
        } else if (c == '\\') {
            const std::size_t length = command_length(i);
            const Command* command =
                length > 1 ? command_named(piece(i + 1, length - 1), l.mode) : nullptr;
            if (command == nullptr) {
                // A lone backslash is the one case with something to write instead; a command that
                // is unknown or in the wrong mode has none.
                return fault(Latex_fault::command, i, length,
                             length == 1 ? written_instead('\\') : string_view{});
            }
            const std::size_t after = i + length;
            if (command->argument == no_argument) {
                l.sub = l.sup = false;
                i = after;
            } else if (after < text.size() && text[after] == '{' && depth + 1 < max_depth) {
                // The command decides the mode inside, not the group around it.
                const Latex_mode inside =
                    command->argument == math_argument ? Latex_mode::math : Latex_mode::text;
                // Not a script's argument: its closing brace frees the scripts, so \mathrm{x}_1
                // passes.
                level[++depth] = Level{inside, false, false, false, after};
                i = after + 1;
            } else {
                // Reached when the brace does not follow at once, even if just a blank comes
                // between, and also when the stack is full.
                return fault(Latex_fault::argument, i, length);
            }
        } else if ((c == '_' || c == '^') && l.mode == Latex_mode::math) {
            // Each script has its own flag, so x_1^2 passes. In text, `_` and `^` go to the last
            // branch, which offers their written form.
            bool& taken = c == '_' ? l.sub : l.sup;
            if (taken) {
                return fault(Latex_fault::two_scripts, i, 1);
            }
            // Marked on the outer level before the argument is read; the argument's group has
            // flags of its own, so x_{a_b} passes.
            taken = true;
            const std::size_t next = i + 1;
            const char n = next < text.size() ? text[next] : '\0';
            // An apostrophe is itself a superscript in LaTeX's math, so it cannot be the argument
            // of a script.
            if (is_letter(n) || is_digit(n) || (is_plain(n) && n != '\'')) {
                i = next + 1;
            } else if (n == '{' && depth + 1 < max_depth) {
                level[++depth] = Level{l.mode, true, false, false, next};
                i = next + 1;
            } else if (n == '\\') {
                const std::size_t length = command_length(next);
                const Command* command =
                    length > 1 ? command_named(piece(next + 1, length - 1), l.mode) : nullptr;
                // A command with an argument needs braces around it here: x_\alpha passes,
                // x_\mathrm{a} does not, x_{\mathrm{a}} does.
                if (command == nullptr || command->argument != no_argument) {
                    return fault(Latex_fault::script, i, 1);
                }
                i = next + length;
            } else {
                return fault(Latex_fault::script, i, 1);
            }
        } else if (c == '%' && hole && i + 1 < text.size() && text[i + 1] == 's') {
            // The innermost group's mode counts: \textbf{%s} passes, \ensuremath{%s} does not. An
            // escaped `\%s` does not come here, as the command branch has taken `\%` already.
            if (l.mode == Latex_mode::math) {
                return fault(Latex_fault::hole, i, 2);
            }
            l.sub = l.sup = false;
            i += 2;
        } else {
            return fault(Latex_fault::special, i, 1, written_instead(c));
        }
    }
    if (depth > 0) {
        // The innermost open group is the one named: `{a{b` gives the brace at 2.
        return fault(Latex_fault::brace, level[depth].opened_at, 1);
    }
    return {};
}

} // namespace text

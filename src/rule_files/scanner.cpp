// Rule files: a line split into the words of the language, its problems reported as found.
#include "scanner.h"

#include "problems.h"
#include "text.h"

#include <array>

namespace rule_files::scanner {

namespace {

using std::string_view;

// Compares ASCII ranges, so the answer does not depend on the locale, and a byte of a longer UTF-8
// character cannot begin a name.
constexpr bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

constexpr auto name_chars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] =
            is_name_start(static_cast<char>(c)) || (c >= '0' && c <= '9');
    }
    return table;
}();

// The cast matters where char is signed: byte 0xc3 would otherwise become the index -61.
bool is_name_char(char c) { return name_chars[static_cast<unsigned char>(c)]; }

// What a byte may begin, for splitting a line in one look at each byte.
enum Class : unsigned char { other, blank, name_byte, quote, comment, sign, minus };

// Name bytes are entered first and the signs after them; no sign is a name byte, so nothing is
// lost. Digits are `name_byte` as well, which is why `split` also asks `is_name_start` for the
// first byte of a word.
constexpr auto classes = [] {
    std::array<Class, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] =
            name_chars[static_cast<std::size_t>(c)] ? name_byte : other;
    }
    // The blanks of a rule file, fewer than text::is_blank: a vertical tab or a form feed
    // is a byte out of place.
    table[' '] = table['\t'] = table['\r'] = blank;
    table['"'] = quote;
    table['#'] = comment;
    table[','] = table[':'] = table['='] = sign;
    table['-'] = minus;
    return table;
}();

Class class_of(char c) { return classes[static_cast<unsigned char>(c)]; }

} // namespace

// For "  go, x", `i` stops at 2 and `end` at 4, giving the two bytes "go". A blank line leaves
// both at its end, and the length is 0.
string_view first_name(string_view line) {
    std::size_t i = 0;
    while (i < line.size() && class_of(line[i]) == blank) {
        ++i;
    }
    std::size_t end = i;
    while (end < line.size() && is_name_char(line[end])) {
        ++end;
    }
    return text::part(line, i, end - i);
}

void split(Scanned_line& line, bool quiet) {
    // Reset first, so one Scanned_line can serve line after line. Entries of `word` from `words`
    // on may still hold an earlier line's words and must not be read.
    line.words = 0;
    line.broken = false;
    line.comment = 0;
    const char* const begin = line.at.data();
    const char* const end = begin + line.at.size();
    // Sets `broken` even when quiet, so a second reading is cut at the same place as the first.
    // The callers return at once after it.
    const auto refuse = [&](const char* at, const problems::Message& m) {
        if (!quiet) {
            problems::at(line.number, static_cast<std::size_t>(at - begin) + 1, line.at, m);
        }
        line.broken = true;
    };
    const char* at = begin;
    while (at != end) {
        const Class k = class_of(*at);
        if (k == blank) {
            ++at;
            continue;
        }
        // A # inside a text does not get here, because the quote branch below consumes the text
        // whole.
        if (k == comment) {
            line.comment = static_cast<std::size_t>(at - begin) + 1;
            return;
        }
        // Tested after blanks and comments, so a line with exactly `max_line_words` words may
        // still end in either. It must also come before the slot is taken below, which would lie
        // past the array.
        if (line.words == max_line_words) {
            return refuse(at, problems::said(problems::P::too_many_words));
        }
        // The slot is filled in place but counts once `words` is incremented at the end of the
        // loop; a word refused halfway is thus not among those kept.
        Word& w = line.word[line.words];
        const char* next = at + 1;
        if (k == name_byte && is_name_start(*at)) {
            while (next != end && class_of(*next) == name_byte) {
                ++next;
            }
            w.kind = Word::name;
            if (static_cast<std::size_t>(next - at) > max_name_bytes) {
                return refuse(at, problems::said(problems::P::name_too_long));
            }
        } else if (k == quote) {
            // There is no escape: the next quote ends the text. A bad byte is reported at its own
            // column, a missing quote at the column of the opening one.
            while (next != end && *next != '"') {
                const auto byte = static_cast<unsigned char>(*next);
                if (byte < 0x20 || byte >= 0x7f) {
                    return refuse(next, problems::said(problems::P::text_not_printable));
                }
                ++next;
            }
            if (next == end) {
                return refuse(at, problems::said(problems::P::no_closing_quote));
            }
            // Steps over the closing quote, so the word keeps both quotes; `inside` relies on
            // that.
            ++next;
            w.kind = Word::text;
        } else if (k == sign) {
            w.kind = *at == ',' ? Word::comma : *at == ':' ? Word::colon : Word::equals;
        } else if (k == minus && next != end && *next == '>') {
            // A minus without > after it falls to the last branch and is refused, as is a digit
            // that begins a word.
            w.kind = Word::arrow;
            ++next;
        } else {
            // A character of more than one byte is shown whole.
            while (next != end && (static_cast<unsigned char>(*next) & 0xc0) == 0x80) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character: for 0xc3 0xa9 the message
                // shows both bytes, not half a character.
                ++next;
            }
            return refuse(at, problems::said(problems::P::unexpected_character,
                                             string_view(at, static_cast<std::size_t>(next - at))));
        }
        w.at = string_view(at, static_cast<std::size_t>(next - at));
        w.column = static_cast<std::size_t>(at - begin) + 1;
        ++line.words;
        at = next;
    }
}

void problem_at(const Scanned_line& line, std::size_t column, const problems::Message& message,
                bool warning) {
    problems::at(line.number, column, line.at, message, warning);
}

void problem_at(const Scanned_line& line, const Word& word, const problems::Message& message) {
    problem_at(line, word.column, message);
}

// A quoted text is no keyword, even when its bytes between the quotes are the same.
bool is(const Word& word, string_view keyword) {
    return word.kind == Word::name && word.at == keyword;
}

// Needs a word of kind `text`, which `split` makes at least two bytes long; for a shorter one the
// subtraction would wrap around. The text "" gives length 0.
string_view inside(const Word& text) { return text::part(text.at, 1, text.at.size() - 2); }

void expected(const Scanned_line& line, int at, problems::P what) {
    if (at < line.words) {
        problem_at(line, line.word[at], problems::said(what));
    } else if (!line.broken) {
        problems::Message m = problems::said(what);
        m << " at the end of the line";
        // One column past the last byte, so a line of 10 bytes is reported at column 11.
        problem_at(line, line.at.size() + 1, m);
    }
}

bool latex_safe(const Scanned_line& line, const Word& word, string_view text, text::Latex_mode mode,
                bool hole) {
    using text::Latex_fault;
    const text::Latex_check c = text::check_latex(text, mode, hole);
    if (c.fault == Latex_fault::none) {
        return true;
    }
    using problems::P;
    // The last branch takes whatever fault is not named above it, so a new Latex_fault needs its
    // own branch or it is reported as `latex_hole`.
    const P id = c.fault == Latex_fault::command       ? P::latex_command
                 : c.fault == Latex_fault::special     ? P::latex_special
                 : c.fault == Latex_fault::brace       ? P::latex_brace
                 : c.fault == Latex_fault::script      ? P::latex_script
                 : c.fault == Latex_fault::two_scripts ? P::latex_two_scripts
                 : c.fault == Latex_fault::argument    ? P::latex_argument
                                                       : P::latex_hole;
    const problems::Message m = problems::said(id, c.piece, text, c.instead);
    // `c.at` counts within `text`, which lacks the opening quote. In a quoted word at column 5, a
    // fault at offset 2 is at column 5 + 1 + 2 = 8.
    const std::size_t quote = word.kind == Word::text ? 1 : 0;
    problem_at(line, word.column + quote + c.at, m);
    return false;
}

// On false the caller has nothing more to report: `expected` has spoken, or kept silent because
// the line was cut.
bool want_name(const Scanned_line& line, int at, problems::P what) {
    if (at < line.words && line.word[at].kind == Word::name) {
        return true;
    }
    expected(line, at, what);
    return false;
}

} // namespace rule_files::scanner

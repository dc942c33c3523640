// Rule files: a line split into the words of the language: names, texts and signs.
#pragma once

#include "latex_safe.h"
#include "problems.h"
#include "program.h"

#include <cstddef>
#include <string_view>

namespace rule_files::scanner {

struct Word {
    enum Kind : unsigned char { name, text, comma, arrow, equals, colon } kind = name;
    std::string_view at;    // a text with its quotes
    std::size_t column = 0; // from 1
};

struct Scanned_line {
    std::string_view at;
    std::size_t number = 0; // from 1
    Word word[max_line_words] = {};
    int words = 0;
    bool broken = false;     // a word that could not be read: the line is cut before it
    std::size_t comment = 0; // the column of the # that begins its comment; 0: none
};

// Splits `line.at` into words up to its end or a comment. A byte that begins no word,
// a text without its closing quote or with a byte that is not printable ASCII, a name
// too long or too many words cut the line there, the words before kept, and are
// reported (unless `quiet`: the line is being read again).
void split(Scanned_line& line, bool quiet);

// The name a line begins with, blanks skipped, without splitting it; empty when none.
std::string_view first_name(std::string_view line);

// A problem at a column (from 1) of the line, or at one of its words.
void problem_at(const Scanned_line& line, std::size_t column, const problems::Message& message,
                bool warning = false);
void problem_at(const Scanned_line& line, const Word& word, const problems::Message& message);

// Whether `word` is the name `keyword`.
bool is(const Word& word, std::string_view keyword);

// A text's bytes, without its quotes.
std::string_view inside(const Word& text);

// "expected WHAT" at the word `at`, or at the end of the line when the line has no more;
// nothing at the end of a cut line, where what is expected may stand after the cut.
void expected(const Scanned_line& line, int at, problems::P what);

// Whether `text`, the bytes of `word` (a name or a text), is LaTeX the trace may hold in
// `mode` (`hole`: %s stands for an output's operand); when it is not, says why at the piece
// that is not.
bool latex_safe(const Scanned_line& line, const Word& word, std::string_view text,
                text::Latex_mode mode, bool hole = false);

// Whether the word `at` is a name; when it is not, `what` is said to be expected.
bool want_name(const Scanned_line& line, int at, problems::P what);

} // namespace rule_files::scanner

// Rule files: a line split into the words of the language: names, texts and signs.
#pragma once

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
    bool broken = false; // a word that could not be read: the line says nothing
};

// Splits `line.at` into words up to its end or a comment. A byte that begins no word,
// a text without its closing quote or with a byte that is not printable ASCII, a name
// too long or too many words break the line, and are reported (unless `quiet`: the line
// is being read again).
void split(Scanned_line& line, bool quiet);

// The name a line begins with, blanks skipped, without splitting it; empty when none.
std::string_view first_name(std::string_view line);

} // namespace rule_files::scanner

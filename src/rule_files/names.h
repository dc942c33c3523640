// Rule files: the names a file declares, one table for all kinds, and the texts kept for them.
#pragma once

#include "program.h"
#include "scanner.h"

#include <cstddef>
#include <string_view>

namespace rule_files::names {

enum class Kind : unsigned char { none, symbol, set, reg, state, word };

struct Name {
    std::string_view text;
    Kind kind = Kind::none;
    int index = 0;           // in its kind's table; -1 for the markers
    Symbol symbol = nullptr; // a symbol's
    std::size_t line = 0;    // where it is declared; 0 for the markers
};

// Empties the tables for a file read into `program`, whose texts are kept there, and
// declares the engine's markers and the words of the language.
void start(Rule_file& program);

// The name `text`; null when it is not declared.
const Name* find(std::string_view text);

// Declares `word` as a name of `kind`; null when it cannot be, its problem reported.
Name* declare(const scanner::Scanned_line& line, const scanner::Word& word, Kind kind);

// Says that `word`, declared as `kind`, names `n` already (or is a word of the language).
void say_taken(const scanner::Scanned_line& line, const scanner::Word& word, const Name& n,
               Kind kind);

// What a name of `kind` is, as a message says it: "a symbol", "a set", ...
const char* kind_name(Kind kind);

// Keeps a NUL-terminated copy of `text` in the program's texts; null when they are full,
// which is reported at `word`.
const char* kept(std::string_view text, const scanner::Scanned_line& line,
                 const scanner::Word& word);

// Whether a symbol declared so far has the text `text`.
bool is_symbol_text(std::string_view text);

// Notes that `text` is the text of the program's symbol `index`.
void note_symbol_text(std::string_view text, int index);

} // namespace rule_files::names

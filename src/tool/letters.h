// Rule files: an input written as people write it, one character a symbol, as --word takes it.
#pragma once

#include "program.h"
#include "trace_tool.h"

#include <cstddef>
#include <cstdio>

namespace rule_files {

// Whether every input symbol of `program` is written with one character, so that a word
// can be read; a program without input symbols has no word.
bool word_offered(const Rule_file& program);

// Says on `to` why a word cannot be read: which symbol has no character, or no alphabet.
void say_why_no_word(const Rule_file& program, std::FILE* to);

// The input symbol of `program` typed with the character `c`, or null.
Symbol letter(const Rule_file& program, char c);

// The character the input symbol `s` is typed with; 0: none, or not an input symbol.
char typed_with(const Rule_file& program, Symbol s);

// Reads `length` bytes of `text` as a word of `program`'s: each character an input
// symbol, blanks anywhere between. Hands the symbols to `emit`, or fills `refusal`.
bool read_word(const Rule_file& program, const char* text, std::size_t length, void (*emit)(Symbol),
               trace_driver::Refusal& refusal);

} // namespace rule_files

// Rule files: the reader's first pass, which declares the names the declaration lines give.
#pragma once

#include "program.h"
#include "scanner.h"

namespace rule_files::declarations {

// What a line is, as its first word says.
enum class Line_kind : unsigned char { rule_or_other, automaton, symbols, set, registers, state };

// Starts the first pass over a file read into `program`.
void start(Rule_file& program);

// Says what the line is; a declaration's line is split, its names declared and its
// problems reported, and every other line is left to the second pass.
Line_kind first_pass(scanner::Scanned_line& line);

} // namespace rule_files::declarations

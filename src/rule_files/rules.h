// Rule files: the reader's second pass: the sets' members, the alphabet, the tapes, the rules.
#pragma once

#include "declarations.h"
#include "program.h"
#include "scanner.h"

namespace rule_files::rules {

// Starts the second pass over a file read into `program`, once the first pass has
// declared its names; `checking`: warn of rules that break the discipline whenever they
// apply.
void start(Rule_file& program, bool checking);

// Reads what the line of `kind` says beyond the names it declares, and reports its
// problems not reported yet.
void second_pass(scanner::Scanned_line& line, declarations::Line_kind kind);

// Once every line is read: the alphabet, now that every set has its members; `line`
// is where its line is split again.
void read_alphabet(scanner::Scanned_line& line);

// Whether a rule goes to or calls the state `index`.
bool reached(int index);

} // namespace rule_files::rules

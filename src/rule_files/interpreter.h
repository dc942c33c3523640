// Rule files: the interpreter, a rule program whose states run the rules of a rule file.
#pragma once

#include "program.h"

namespace rule_files {

// Fills in what the engine takes (state_table, state_names, as_rules); the reader does
// this for every program it reads without error.
void prepare(Rule_file& program);

// Makes `program` the one whose rules the states run, until another one is selected.
// A run of program.as_rules selects its program as it starts, so several programs
// can be run one after another.
void select(const Rule_file& program);

// The rule file `rules` interprets, or null when they are no rule file's.
const Rule_file* file_of(const stack_aut::Rules& rules);

} // namespace rule_files

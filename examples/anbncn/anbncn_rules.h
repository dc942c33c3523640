// The a^n b^n c^n automaton: accepts exactly the words a...a b...b c...c with n of each, n >= 1.
#pragma once

#include "runs.h"

namespace anbncn_rules {

// The rule program: four states and no user state.
extern const stack_aut::Rules rules;

// The letters a word is written with, null-terminated.
extern const stack_aut::Symbol letters[];
// The built-in word "a a a b b b c c c", null-terminated.
extern const stack_aut::Symbol word[];
// The names of the states, in the order of the state table, null-terminated.
extern const char* const state_names[];

// The first state; a run starts here, with the input head on the begin marker.
void word_1();

} // namespace anbncn_rules

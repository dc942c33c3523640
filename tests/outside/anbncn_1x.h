// The a^n b^n c^n rules as a program written for the first version of the engine declared them.
#pragma once

#include "stack_aut.h"

namespace anbncn_rules {

// The letters a word is written with, null-terminated.
extern const stack_aut::Symbol letters[];
// The built-in word "a a a b b b c c c", null-terminated.
extern const stack_aut::Symbol word[];
// The names of the states, in the order of the state table, null-terminated.
extern const char* const state_names[];

// The first state; a run starts here, with the input head on the begin marker.
void word_1();

} // namespace anbncn_rules

// Assignment compiler: the rule program that compiles `X Y := J K` into typed code.
#pragma once

#include "stack_aut.h"

namespace assignment_rules {

// The first state of the main line; a run starts here.
void assignment_1();

// The built-in statement "; X Y := J K ;" and the declarations of X Y, J K and I K.
void load_input();
void load_stack();

// Every symbol a statement or a declaration can be written with, null-terminated.
extern const stack_aut::Symbol vocabulary[];
// The built-in statement and declarations, null-terminated.
extern const stack_aut::Symbol statement[];
extern const stack_aut::Symbol declarations[];
// The names of the states, in the order of the state table, null-terminated.
extern const char* const state_names[];

} // namespace assignment_rules

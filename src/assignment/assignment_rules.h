// Assignment compiler: the rule program that compiles `X Y := J K` into typed code.
#pragma once

#include "runs.h"

namespace assignment_rules {

// The rule program: 23 states, and the type being carried or converted as its user state.
extern const stack_aut::Rules rules;

// The first state of the main line; a run starts here.
void assignment_1();

// The built-in statement "; X Y := J K ;" and the declarations of X Y, J K and I K.
void load_input();
void load_stack();
// Both, after init_stack_automaton: the loading of the built-in run.
void load(const void*);

// Every symbol a statement or a declaration can be written with, null-terminated.
extern const stack_aut::Symbol vocabulary[];
// The built-in statement and declarations, null-terminated.
extern const stack_aut::Symbol statement[];
extern const stack_aut::Symbol declarations[];
// The symbols a statement and declarations are made of, for reading them as written:
// the letters A to Z in order, the types R_0 (real), I_0 (integer) and B_0 (boolean)
// in this order, and the punctuation. The rules know each symbol by its address.
extern const stack_aut::Symbol letters[];
extern const stack_aut::Symbol types[];
extern const stack_aut::Symbol Semicolon;
extern const stack_aut::Symbol Becomes;
extern const stack_aut::Symbol End_of_decls;   // Z_1, above the last declaration
extern const stack_aut::Symbol Begin_idf_decl; // \#, between a type and its identifier
extern const stack_aut::Symbol End_idf_decl;   // \beta, after the identifier
// The names of the states, in the order of the state table, null-terminated.
extern const char* const state_names[];

} // namespace assignment_rules

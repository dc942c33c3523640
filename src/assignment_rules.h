// Assignment compiler: the rule program that compiles `X Y := J K` into typed code.
#pragma once

#include "stack_aut.h"

namespace assignment_rules {

// The first state of the main line; a run starts here.
void assignment_1();

// The built-in statement "; X Y := J K ;" and the declarations of X Y, J K and I K.
void load_input();
void load_stack();

// The symbol of the vocabulary or of the engine's markers whose text is `text`,
// or null when there is none.
stack_aut::Symbol symbol_named(const char* text);

} // namespace assignment_rules

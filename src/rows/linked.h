// Rule programs linked in by name: the value that describes them, for the tools that run them.
#pragma once

#include "runs.h"

namespace stack_aut {

// The rule program that defines `state`, user_state_has_changed and print_user_state,
// as a value that starts in `initial`. Its user state is what print_user_state writes.
const Rules& linked_rules(State initial, const char* const* state_names);

} // namespace stack_aut

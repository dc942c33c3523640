// The anbncn-trace tool as it tells about itself: the automaton, its word reader and its built-in
// word.
#pragma once

#include "trace_tool.h"

namespace anbncn_tool {

// anbncn-trace's program: the a^n b^n c^n automaton, traced on a word of one's own or on
// the built-in one; the playground offers it too.
extern const trace_driver::Program description;

} // namespace anbncn_tool

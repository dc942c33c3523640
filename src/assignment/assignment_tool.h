// The assignment-trace tool as it tells about itself: the compiler, its texts and its built-in run.
#pragma once

#include "trace_tool.h"

namespace assignment_tool {

// assignment-trace's program: the assignment compiler, traced on a statement and
// declarations of one's own or on the built-in ones; the playground offers it too.
extern const trace_driver::Program description;

} // namespace assignment_tool

// Trace driver: the whole command line of a rule program's trace tool, from one description.
#pragma once

#include "trace_tool.h"

namespace trace_driver {

// Runs the trace tool's whole command line for the rule program `program.rules` and
// returns its exit status.
int run_command_line(const Program& program, int argc, char** argv);

// The same for a rule program linked in by name, or the one in `program.rules`.
int main(const Program& program, int argc, char** argv);

} // namespace trace_driver

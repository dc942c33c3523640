// Trace page: a run as one self-contained HTML page that shows its configurations one at a time.
#pragma once

#include "trace_driver.h"

namespace trace_page {

// Runs `run` in a child process and writes to standard output an HTML page that steps
// through its configurations; the page names the program and shows `args`, the
// command line's arguments. Standard error gets what the run wrote there. Returns the
// run's exit status, or 3 when the page could not be written whole.
int write(const trace_driver::Program& program, void (*run)(), char* const* args, int count);

} // namespace trace_page

// Trace document: a run's rows wrapped in a LaTeX document that compiles on its own.
#pragma once

#include "trace_driver.h"

namespace trace_document {

// Runs `run` in a child process and writes its rows to standard output inside a
// complete document; a fatal end adds a row that names the compiler error.
// Standard error gets what the run wrote there. Returns the run's exit status,
// or 3 when the document could not be written.
int write(const trace_driver::Program& program, void (*run)());

} // namespace trace_document

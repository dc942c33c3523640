// Trace document: a run's rows wrapped in a LaTeX document that compiles on its own.
#pragma once

#include "trace_driver.h"

namespace trace_document {

// How the rows stand in the document: as the run printed them, or with what changed
// since the row before marked (the stack symbols that differ and the heads that moved).
enum class Rows { as_printed, with_changes };

// Runs `run` in a child process and writes its rows to standard output inside a
// complete document; a fatal end adds a row that names the compiler error, and a
// legend after the table names every state. Standard error gets what the run wrote
// there. Returns the run's exit status, or 3 when the document could not be written.
int write(const trace_driver::Program& program, void (*run)(), Rows rows = Rows::as_printed);

} // namespace trace_document

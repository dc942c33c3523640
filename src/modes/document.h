// Trace document: a run's rows wrapped in a LaTeX document that compiles on its own.
#pragma once

#include "trace_tool.h"

namespace trace_document {

// How the rows stand in the document: as the run printed them, or with what changed
// since the row before marked (the stack symbols that differ and the heads that moved).
enum class Rows { as_printed, with_changes };

// Runs `run` and writes its rows to standard output inside a complete document; a KO
// end adds its error row, a compiler error or a spent budget a row that names it, and a
// legend after the table names every state. Standard error gets the run's messages, as
// the plain trace gives them. Returns the run's exit status, or 3 when the document
// could not be written whole.
// With `rules`, a last column holds the line of the rule that made each row's step, and
// the rules that made one stand after the table, each with its line and text, where the
// program names its rules.
int write(const trace_driver::Program& program, const stack_aut::Run& run,
          Rows rows = Rows::as_printed, bool rules = false);

// Two runs, each under its title, one after the other in one document, for a check
// that shows where a program and its reference part. False when the document could not
// be written whole.
struct Titled {
    const char* title;
    stack_aut::Run run;
};
bool write_pair(const Titled (&runs)[2]);

// A class check's document, written piece by piece: its start, a section for each file
// with the line said of it and, where it disagrees, both runs of its first
// counterexample (`runs`, two, or null), and its end with the summary; false when it
// could not be written whole.
void start_class();
void put_class_file(const char* file, const char* line, const Titled* runs);
bool finish_class(const char* summary);

} // namespace trace_document

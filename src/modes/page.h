// Trace page: a run, or a check's two runs side by side, as one self-contained HTML page.
#pragma once

#include "document.h"
#include "trace_tool.h"

namespace trace_page {

// Runs `run` and writes to standard output an HTML page that steps through its
// configurations; the page names the program and shows `args`, the command line's
// arguments. Standard error gets the run's messages, as the plain trace gives them.
// Returns the run's exit status, or 3 when the page could not be written whole.
int write(const trace_driver::Program& program, const stack_aut::Run& run, char* const* args,
          int count);

// Runs both and writes one page that shows them side by side, each under its title,
// stepped together, with the first row where they differ marked: the first
// disagreement of a check. False, with errno set, when the page could not be written
// whole.
bool write_pair(const trace_driver::Program& program, const trace_document::Titled (&runs)[2]);

// A class check's page, written piece by piece: a table of the files, each with its
// verdict and line, and for each that disagrees a button with its first counterexample
// `word` that opens both `runs` (two, or null) side by side, stepped together; then the
// summary. False, with errno set, when the page could not be written whole; what the runs
// write goes to standard error.
bool start_class(const char* reference);
void put_class_file(const char* file, const char* verdict, const char* line, const char* word,
                    const trace_document::Titled* runs);
bool finish_class(const char* summary);

} // namespace trace_page

// Run errors: a refusal that ended a rule file's run, said in the file's words as a compiler would.
#pragma once

#include "program.h"
#include "text.h"

#include <cstdio>

namespace rule_files {

// Writes to `to` where in the file `path` the run that `end` ended went wrong, and why:
//
//   PATH:LINE:COLUMN: error at row N in state S: what the action needs, and what is there
//   the rule's line
//   a caret under its first word
//   PATH:LINE:COLUMN: note: the symbols under both heads
//
// at the rule that met the refusal, or at the state's line when no rule applied. Nothing
// for an end without a refusal.
void explain(std::FILE* to, const char* path, const Rule_file& file, const stack_aut::End& end);

// Adds to a batch line's detail the same first line, after "; ": "; PATH:LINE:COLUMN:
// error at row N in state S: ...".
void locate_in(text::Text<2048>& detail, const char* path, const Rule_file& file,
               const stack_aut::End& end);

} // namespace rule_files

// Class check: many rule files against one reference, a line each and a summary, the words of them
// all shared out among workers.
#pragma once

#include "program.h"

namespace class_check {

// 2sa's `--against REFERENCE [OPTION]... FILE... | --batch LIST`: every file its own line
// whatever is wrong with it, then a summary. `program` is the storage a file is read into.
// Returns 0 when every file agrees, 1 when some do not or cannot be checked, 64 for a
// command line that cannot be followed, 65 or 66 for a reference that cannot be used or a
// list that cannot be read, 3 on a write error.
int check_class(int argc, char** argv, rule_files::Rule_file& program);

} // namespace class_check

// Exercise: the playground page with a task, a starting rule file and a reference it checks
// against.
#pragma once

#include "program.h"

namespace exercise {

// 2sa --exercise REFERENCE [--task TEXT_FILE] [--start FILE]: writes the page on standard
// output, the reference read into `storage`. Returns 0, 64 for a command line that cannot
// be followed or a 2sa built without the playground, 65 or 66 for a file that cannot be
// used or read, 3 on a write error.
int write_page(int argc, char** argv, rule_files::Rule_file& storage);

} // namespace exercise

// Rule files: the reader, which checks a rule file and reports its problems as compilers do.
#pragma once

#include "program.h"

#include <cstddef>
#include <cstdio>

namespace rule_files {

struct Report {
    int errors = 0;
    int warnings = 0;
};

// Reads `length` bytes, the rule file `path`, into `program` and writes every problem
// to `to` (null: nowhere) as "PATH:LINE:COLUMN: error: ...", the line and a caret. The
// program may run only when no error was found. `checking` (2sa --check): also warns of
// rules that break the step's discipline whenever they apply. Not reentrant.
Report read(const char* path, const char* bytes, std::size_t length, Rule_file& program,
            std::FILE* to, bool checking = false);

enum class Reading { ok, problems, unreadable };

// Reads the file `path` into `program.file` and then as above.
Reading read_file(const char* path, Rule_file& program, std::FILE* to, bool checking = false);

} // namespace rule_files

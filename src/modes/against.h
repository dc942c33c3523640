// Against: the check of a trace tool's rule program against a reference, from the command line.
#pragma once

#include "check.h"
#include "document.h"
#include "trace_tool.h"

namespace against {

struct Options {
    const char* reference = nullptr; // a rule file, or a program built on the trace driver
    check::Plan plan;
    bool up_to_given = false;
    int show = 1;
    bool tsv = false;
    bool brief = false;    // one line: agrees, or the first counterexample
    bool document = false; // both runs of the first disagreement, one after the other
    bool html = false;     // both runs of the first disagreement, side by side
};

// The longest words a check may run: the input keeps room for its two markers.
constexpr int most_length = check::max_word;
// The most words a check runs; an --up-to that asks for more is refused.
constexpr long most_words = 100000000;

// Checks the rule program of `program`, on the stack `load_stack` pushes, against the
// reference, and writes the report. Returns 0 when they agree, 1 when they do not, 64
// when the reference's input symbols differ, 65 or 66 when it cannot be read, 71
// when it cannot be run, 3 on a write error.
int check_against(const trace_driver::Program& program, void (*load_stack)(),
                  const Options& options);

} // namespace against

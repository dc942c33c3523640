// First difference: where two runs' rows first differ in what both share, said in a sentence.
#pragma once

#include "runs.h"
#include "text.h"

namespace check {

// The row at which two runs first differ and what differs there, as a teacher says it:
// "the stack differs at slot 3: A against T". Runs are compared on what both programs
// share, row by row, a shorter run's last row standing for its rows after it: the stack
// by its symbols' texts and its head, the input and its head, the output, and at a
// run's last row its end. Their states and user states are their own: a difference
// there alone is none. `row` -1: the runs show the same rows.
struct Difference {
    long row = -1;
    text::Text<512> sentence{};
};

// Runs both runs (twice each: once to find the row, once to say what differs there).
Difference first_difference(const stack_aut::Run& first, const stack_aut::Run& second);

} // namespace check

// Batch line: one line of a batch from its text to its result, and the table's counts, for --batch
// and the playground alike.
#pragma once

#include "outcome.h"
#include "runs.h"
#include "trace_tool.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace batch_line {

// Whether a line holds no input: only blanks, or "#" before anything else.
bool is_skipped(std::string_view line);

// How a batch runs its lines: each read by `read` onto the input, then run by `rules`
// on the stack that `load_stack` pushes, within `budget` steps.
struct Runner {
    const stack_aut::Rules* rules;
    trace_driver::Reader read;
    void (*load_stack)();
    long budget;
    // Adds to a compiler error's detail where in the program it went wrong; null: nothing.
    void (*locate)(const stack_aut::End& end, outcome::Detail& detail) = nullptr;
};

// Whether `read` refuses `line`: then `result` is unreadable, with the refusal as the
// driver shows one.
bool refused(trace_driver::Reader read, std::string_view line, outcome::Result& result);

// The result of `line`: refused, or run.
void run_line(const Runner& runner, std::string_view line, outcome::Result& result);

using Counts = std::size_t[outcome::kinds];

// The line of counts that ends the table.
void put_counts(std::FILE* to, const Counts& counts);

// The exit status of a batch whose lines came to `counts`.
int status(const Counts& counts);

} // namespace batch_line

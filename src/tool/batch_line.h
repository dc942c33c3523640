// Batch line: one line's run and its line of the table, for --batch and the playground alike.
#pragma once

#include "runs.h"
#include "text.h"
#include "trace_tool.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace batch_line {

enum Result { accepted, rejected, compiler_error, unreadable, failed, no_end, results };
extern const char* const result_names[results];

using Message = text::Text<2048>;

// A line's result, the rows of its run and the detail: the code, or what ended it.
struct Record {
    Result result;
    std::size_t rows;
    Message detail;
};

// Runs `run` into `record`, whose detail starts empty; `budget` is the run's, for the
// message of one that does not end within it.
void run_record(const stack_aut::Run& run, long budget, Record& record);

// The detail of a line its reader refused, as the driver shows a refusal.
void refused(const trace_driver::Refusal& refusal, Message& detail);

// Writes outside text so that it stays one line without tabs: a backslash doubled, a
// tab \t, any other byte outside printable ASCII \xHH; with a `width`, cut with "..."
// to fit it and padded to it.
void put_field(std::FILE* to, std::string_view text, std::size_t width = 0);

// The line of --tsv for line `number` of the file, whose text is `text`.
void put_tsv(std::FILE* to, std::size_t number, std::string_view text, const Record& record);

// The line of counts that ends the table.
void put_counts(std::FILE* to, const std::size_t (&counts)[results]);

} // namespace batch_line

// Rule files: the problems of a file, kept as they are found and written as compilers write them.
#pragma once

#include "problem_texts.h"
#include "reader.h"
#include "text.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace rule_files::problems {

using Message = text::Text<512>;

// Starts the problems of the file `path`, to be written to `to` (null: nowhere).
void start(const char* path, std::FILE* to);

// A problem at a column (from 1) of the line `number` (from 1), whose bytes are `line`;
// they must last until put(). Nothing is kept once stopped().
void at(std::size_t number, std::size_t column, std::string_view line, const Message& message,
        bool warning = false);

// A problem of the whole file, which no line shows.
void of_file(const Message& message);

// Whether max_problems errors were found: reading stops there.
bool stopped();

Report report();

// Writes every problem kept, "PATH:LINE:COLUMN: error: MESSAGE", the line and a caret,
// in the order of the lines and columns, the whole file's last; outside bytes as \xHH.
void put();

// Says at once, on the stream of start(), what went wrong at a column (from 1) of line
// `number` of the file, whose bytes are `line`: "PATH:LINE:COLUMN: HEAD: MESSAGE", the
// line and a caret; without a line, "PATH:LINE:COLUMN: HEAD: MESSAGE" alone.
void say(std::size_t number, std::size_t column, std::string_view line, std::string_view head,
         std::string_view message);

// Says at once that the file cannot be read, and why.
void unreadable(const char* error);

// The problem `id`'s text, each … in it filled with the next of `a`, `b`, `c`, shortened
// past 64 bytes.
Message said(P id, std::string_view a = {}, std::string_view b = {}, std::string_view c = {});

} // namespace rule_files::problems

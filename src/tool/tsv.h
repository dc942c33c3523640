// TSV: outside text as a field that stays one line without tabs, written and read back, and a
// batch's lines.
#pragma once

#include "outcome.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace tsv {

// Writes outside text so that it stays one line without tabs: a backslash doubled, a
// tab \t, any other byte outside printable ASCII \xHH; with a `width`, cut with "..."
// to fit it and padded to it.
void put_field(std::FILE* to, std::string_view text, std::size_t width = 0);
// Reads a field as put_field writes it without a width, its escapes undone, into `into`.
void read_field(std::string_view field, outcome::Detail& into);

// The first line of a batch's tab-separated values, which names the fields.
void put_header(std::FILE* to);
// The line of line `number` of a batch's file, whose text is `text`.
void put_line(std::FILE* to, std::size_t number, std::string_view text,
              const outcome::Result& result);
// Reads such a line, without its "\n", into `result`; false when it is none.
bool read_line(std::string_view line, outcome::Result& result);

} // namespace tsv

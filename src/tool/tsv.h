// TSV: outside text as a field that stays one line without tabs, written and read back, and a
// batch's lines.
#pragma once

#include "outcome.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace tsv {

// Writes outside text so that it stays one line without tabs: a backslash doubled, a
// tab \t, any other byte outside printable ASCII \xHH; with a `width` (at most 256),
// cut with "..." to fit it and padded to it.
void put_field(std::FILE* to, std::string_view text, std::size_t width = 0);
// The same into `into`, which has room for field_room(text.size(), width) bytes; returns
// how many it wrote.
constexpr std::size_t field_room(std::size_t length, std::size_t width = 0) {
    return 4 * length > width ? 4 * length : width;
}
std::size_t put_field(char* into, std::string_view text, std::size_t width = 0);
// Reads a field as put_field writes it without a width, its escapes undone, into `into`.
void read_field(std::string_view field, outcome::Detail& into);

// The first line of a batch's tab-separated values, which names the fields.
void put_header(std::FILE* to);
// The line of line `number` of a batch's file, whose text is `text`; a detail that was
// cut ends in "...", past the bytes it keeps.
void put_line(std::FILE* to, std::size_t number, std::string_view text,
              const outcome::Result& result);
// The same into `into`, which has room for line_room(text.size()); returns its length.
constexpr std::size_t line_room(std::size_t length) {
    return 64 + field_room(length) + field_room(sizeof(outcome::Detail::bytes)) + 3;
}
std::size_t put_line(char* into, std::size_t number, std::string_view text,
                     const outcome::Result& result);
// Reads such a line, without its "\n", into `result`; false when it is none. A detail
// longer than a result keeps was cut: `result.detail.cut`.
bool read_line(std::string_view line, outcome::Result& result);
// The same, with the line's number and its input field as written.
bool read_line(std::string_view line, std::size_t& number, std::string_view& input,
               outcome::Result& result);

} // namespace tsv

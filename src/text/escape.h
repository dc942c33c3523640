// Escapes: outside text put where its bytes could act, and the blanks every reader skips.
#pragma once

#include <cstdio>
#include <string_view>

namespace text {

// A blank between words: space, tab, newline, vertical tab, form feed, carriage return.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Writes outside text so that no byte of it can act on a terminal or break a line:
// printable ASCII as itself, every other byte as \xHH.
void put_escaped(std::FILE* to, std::string_view text);

// Says on standard error that the output could not be written whole, and why:
// "write error: " and the text of the errno `reason`.
void say_write_error(int reason);

} // namespace text

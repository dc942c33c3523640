// Escapes: outside text put where its bytes could act, and the blanks every reader skips.
#pragma once

#include <cstdio>
#include <string_view>

namespace text {

// A blank between words: space, tab, newline, vertical tab, form feed, carriage return.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A hexadecimal digit's value, or -1: the reading side of the \xHH escapes below.
constexpr int hex_digit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Writes outside text so that no byte of it can act on a terminal or break a line:
// printable ASCII as itself, every other byte as \xHH.
void put_escaped(std::FILE* to, std::string_view text);

// Says on standard error that the output could not be written whole, and why:
// "write error: " and the text of the errno `reason`.
void say_write_error(int reason);

} // namespace text

// Diagnostic writer: dumps a text and a number as one escaped line on descriptor 2.
#pragma once

#include <cstdint>

namespace debug {

// Writes the text (escaped, cut after 51 bytes, or a placeholder when null), a space, the
// number in decimal and a newline, each byte with its own unbuffered write so nothing is
// held back if the process dies right after the call.
void wr_info(const char* text, std::int32_t number);

} // namespace debug

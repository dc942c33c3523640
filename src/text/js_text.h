// JavaScript text: any bytes as a string literal that may stand inside an HTML script element.
#pragma once

#include <cstddef>
#include <string_view>

namespace js_text {

// Hands `put` the literal of `text`, quotes and all: no "<", ">" or "&" as themselves,
// so no text can end the script or start markup; bytes that are not UTF-8 become U+FFFD.
void put_string(std::string_view text, void (*put)(const char* bytes, std::size_t length));

} // namespace js_text

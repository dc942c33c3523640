// JavaScript text: escapes for quotes, markup characters, controls and broken UTF-8.
#include "js_text.h"

namespace js_text {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one.
std::size_t utf8_length(const unsigned char* at, std::size_t room) {
    const unsigned char lead = at[0];
    std::size_t length = 0;
    unsigned char low = 0x80; // the bounds of the second byte
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (room < length || at[1] < low || at[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (at[i] < 0x80 || at[i] > 0xbf) {
            return 0;
        }
    }
    return length;
}

} // namespace

void put_string(std::string_view text, void (*put)(const char* bytes, std::size_t length)) {
    constexpr char hex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    put("\"", 1);
    std::size_t plain = 0; // where the bytes not yet handed on start
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
            ++i;
            continue;
        }
        char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        std::size_t escape_length = sizeof escape;
        std::size_t taken = 1;
        if (c == '"' || c == '\\') {
            escape[1] = static_cast<char>(c);
            escape_length = 2;
        } else if (c >= 0x80) {
            taken = utf8_length(bytes + i, n - i);
            // The line and paragraph separators end a line in older JavaScript.
            const bool separator =
                taken == 3 && c == 0xe2 && bytes[i + 1] == 0x80 && (bytes[i + 2] & 0xfe) == 0xa8;
            if (taken != 0 && !separator) {
                i += taken;
                continue;
            }
            const char* code = separator ? (bytes[i + 2] == 0xa8 ? "2028" : "2029") : "fffd";
            for (std::size_t k = 0; k < 4; ++k) {
                escape[2 + k] = code[k];
            }
            taken = separator ? 3 : 1;
        }
        put(text.data() + plain, i - plain);
        put(escape, escape_length);
        i += taken;
        plain = i;
    }
    put(text.data() + plain, n - plain);
    put("\"", 1);
}

} // namespace js_text

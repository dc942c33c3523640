// Diagnostic writer: escaped text and a decimal number, one unbuffered byte per write.
#include "debug.h"

#include <cctype>
#include <cstddef>

#include <unistd.h>

namespace debug {
namespace {

constexpr const char* digits = "0123456789ABCDEF";
constexpr std::size_t length_limit = 51;
constexpr const char* cut_mark = "...";
constexpr const char* missing_text = "<wr_info: NO STRING>";

// Straight to the descriptor, past any stdio buffer; a failed diagnostic write has nowhere
// to be reported, so its result is dropped.
void wr_char(int c) {
    const auto byte = static_cast<unsigned char>(c & 0xFF);
    static_cast<void>(write(2, &byte, 1));
}

// Only the module's own fixed texts come here, so no escaping and no limit.
void wr_str(const char* s) {
    for (; *s != '\0'; ++s) {
        wr_char(static_cast<unsigned char>(*s));
    }
}

// Unsigned so that the magnitude of the most negative number fits.
void wr_num(std::uint32_t radix, std::uint32_t value) {
    if (value >= radix) {
        wr_num(radix, value / radix);
    }
    wr_char(digits[value % radix]);
}

} // namespace

void wr_info(const char* text, std::int32_t number) {
    if (text == nullptr) {
        wr_str(missing_text);
    } else {
        std::size_t taken = 0;
        for (const char* p = text; *p != '\0'; ++p) {
            if (taken == length_limit) {
                wr_str(cut_mark);
                break;
            }
            ++taken;
            const auto byte = static_cast<unsigned char>(*p);
            if (std::isprint(byte) != 0) {
                wr_char(byte);
                continue;
            }
            switch (byte) {
            case '\n':
                wr_str("\\n");
                break;
            case '\t':
                wr_str("\\t");
                break;
            case '\r':
                wr_str("\\r");
                break;
            case '\f':
                wr_str("\\f");
                break;
            default:
                // Always three digits, so the escape cannot run into a following digit.
                wr_char('\\');
                wr_char('0' + byte / 64);
                wr_char('0' + byte / 8 % 8);
                wr_char('0' + byte % 8);
                break;
            }
        }
    }
    wr_char(' ');
    // Negating in unsigned arithmetic is defined for every value, INT32_MIN included.
    auto magnitude = static_cast<std::uint32_t>(number);
    if (number < 0) {
        wr_char('-');
        magnitude = 0U - magnitude;
    }
    wr_num(10, magnitude);
    wr_char('\n');
}

} // namespace debug

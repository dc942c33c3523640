// Escapes: a byte shown as itself or as \xHH, and the one message of a failed write.
#include "escape.h"

#include <cstring>

namespace text {

void put_escaped(std::FILE* to, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            std::fputc(byte, to);
        } else {
            std::fprintf(to, "\\x%02x", static_cast<unsigned>(byte));
        }
    }
}

void say_write_error(int reason) {
    std::fprintf(stderr, "write error: %s\n", std::strerror(reason));
}

} // namespace text

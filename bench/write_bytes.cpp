// The floor of a trace: ROWS rows of BYTES bytes in all, held in memory, copied into a
// 64 KiB buffer as a stream does and written out whenever it is full.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

char row[1 << 16];    // one row, as long as the trace's rows are on average
char buffer[1 << 16]; // as the trace's standard output has
std::size_t held;

bool put(const char* bytes, std::size_t length) {
    while (length > 0) {
        const std::size_t n = length < sizeof buffer - held ? length : sizeof buffer - held;
        std::memcpy(buffer + held, bytes, n);
        held += n;
        bytes += n;
        length -= n;
        if (held == sizeof buffer) {
            if (write(1, buffer, held) != static_cast<ssize_t>(held)) {
                return false;
            }
            held = 0;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const long bytes = argc == 3 ? std::strtol(argv[1], nullptr, 10) : 0;
    const long rows = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (bytes < 1 || rows < 1 || bytes / rows >= static_cast<long>(sizeof row)) {
        return 64;
    }
    const auto length = static_cast<std::size_t>(bytes / rows);
    constexpr char symbols[] = " I_0 \\# A B \\beta";
    for (std::size_t at = 0; at < length; ++at) {
        row[at] = symbols[at % (sizeof symbols - 1)];
    }
    // The rows, then what the division left over.
    for (long r = 0; r < rows; ++r) {
        if (!put(row, length)) {
            return 1;
        }
    }
    if (!put(row, static_cast<std::size_t>(bytes % rows)) ||
        write(1, buffer, held) != static_cast<ssize_t>(held)) {
        return 1;
    }
    return 0;
}

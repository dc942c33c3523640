// Text put together in a fixed buffer, for the trace tools' messages, help and tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace text {

// What does not fit is left out and marked.
template <std::size_t capacity>
struct Text {
    char bytes[capacity];
    std::size_t length = 0;
    bool cut = false;

    void clear() {
        length = 0;
        cut = false;
    }
    Text& operator<<(std::string_view more) {
        const std::size_t n = std::min(more.size(), capacity - length);
        std::memcpy(bytes + length, more.data(), n);
        length += n;
        cut = cut || n < more.size();
        return *this;
    }
    Text& operator<<(std::size_t number) {
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%zu", number);
        return *this << std::string_view(digits, static_cast<std::size_t>(std::max(n, 0)));
    }
    std::string_view text() const { return {bytes, length}; }
};

} // namespace text

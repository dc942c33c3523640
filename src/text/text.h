// Text put together in a fixed buffer, for the trace tools' messages, help and tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace text {

// A piece of `text`, clamped to it. Not substr: the exception substr may throw would
// bring in the C++ library, and with it an allocation at start-up.
constexpr std::string_view part(std::string_view text, std::size_t from,
                                std::size_t length = std::string_view::npos) {
    from = std::min(from, text.size());
    return {text.data() + from, std::min(length, text.size() - from)};
}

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

// Gathered: short pieces of output put together in a fixed buffer and handed on in one call.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace text {

// For rows, records and pages, whose pieces are mostly a few bytes of a literal: copying
// them costs less than a call into the stream for each. A piece longer than the buffer
// goes on by itself.
template <std::size_t capacity>
struct Gathered {
    using Hand_on = void (*)(const char* bytes, std::size_t length);

    // The length before the bytes, so that a few rows touch no page past them.
    Hand_on to = nullptr;
    std::size_t length = 0;
    char bytes[capacity] = {};

    void hand_on() {
        to(bytes, length);
        length = 0;
    }

    // Inline: most pieces are literals, whose copy then takes a few moves.
    void put(const char* piece, std::size_t size) {
        if (size > capacity - length) {
            put_past_room(piece, size);
            return;
        }
        std::memcpy(bytes + length, piece, size);
        length += size;
    }
    void put(std::string_view piece) { put(piece.data(), piece.size()); }

    void put_number(long n) {
        char digits[24];
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
        put(digits, static_cast<std::size_t>(r.ptr - digits));
    }

  private:
    void put_past_room(const char* piece, std::size_t size) {
        hand_on();
        if (size > capacity) {
            to(piece, size);
            return;
        }
        std::memcpy(bytes, piece, size);
        length = size;
    }
};

} // namespace text

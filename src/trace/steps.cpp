// Steps: a stdio cookie stream that reads rows and writes their changes to descriptor 1.
#include "steps.h"

#include "js_text.h"
#include "rows.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace steps {

namespace {

// What goes to descriptor 1, gathered; a failed write stays on record in `write_failed`.
// A few kilobytes go out at once: each write wakes the page's writer, and the steps of
// a run stopped by a signal are lost only as far as they are still gathered here.
char out[1 << 16];
std::size_t out_length;
constexpr std::size_t out_at = 4096;
int write_failed;   // the errno of the first failed write, or 0
bool failure_shown; // the stream has failed, and the engine reports that

void flush_out() {
    const char* at = out;
    while (out_length > 0 && write_failed == 0) {
        const ssize_t n = write(1, at, out_length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            write_failed = n < 0 ? errno : EIO;
            break;
        }
        at += n;
        out_length -= static_cast<std::size_t>(n);
    }
    out_length = 0;
}

void put_past_room(const char* bytes, std::size_t length) {
    while (length > sizeof out - out_length) {
        const std::size_t room = sizeof out - out_length;
        std::memcpy(out + out_length, bytes, room);
        out_length += room;
        bytes += room;
        length -= room;
        flush_out();
    }
    std::memcpy(out + out_length, bytes, length);
    out_length += length;
}

// Inline: most pieces are a few bytes of a literal, a step's record a handful of them.
inline void put(const char* bytes, std::size_t length) {
    if (length > sizeof out - out_length) {
        put_past_room(bytes, length);
        return;
    }
    std::memcpy(out + out_length, bytes, length);
    out_length += length;
}

inline void put(std::string_view text) { put(text.data(), text.size()); }

void put_string(std::string_view text) { js_text::put_string(text, put); }

void put_number(int n) {
    if (sizeof out - out_length < 16) {
        flush_out();
    }
    const std::to_chars_result r = std::to_chars(out + out_length, out + sizeof out, n);
    out_length = static_cast<std::size_t>(r.ptr - out);
}

// Starts the next field of a record: its name after a comma, unless it is the first.
void field(bool& first, std::string_view name) {
    if (!first) {
        put(",");
    }
    put(name);
    first = false;
}

void put_tape() {
    put("{tape:[");
    for (int i = 0; i < rows::tape_length(); ++i) {
        put(i == 0 ? "" : ",");
        put_string(rows::tape_symbol(i));
    }
    put("],cutBefore:");
    put(rows::tape_cut_before() ? "true" : "false");
    put(",cutAfter:");
    put(rows::tape_cut_after() ? "true" : "false");
    put("},\n");
}

void put_row(const rows::Line& line) {
    bool first = true;
    put("{");
    if (line.first || line.control_changed) {
        field(first, "c:");
        put_string(line.control);
    }
    if (line.first || line.user_changed) {
        field(first, "u:");
        put_string(line.user);
    }
    if (line.removed != 0 || line.inserted != 0) {
        field(first, "s:[");
        put_number(line.from);
        put(",");
        put_number(line.removed);
        for (int i = line.from; i < line.from + line.inserted; ++i) {
            put(",");
            put_string(rows::symbol(i));
        }
        put("]");
    }
    if (line.first || line.head_moved) {
        field(first, "h:");
        put_number(line.head);
    }
    if (line.first || line.input_head_moved) {
        field(first, "i:");
        put_number(line.input_head);
    }
    if (!line.output.empty()) {
        field(first, "o:");
        put_string(line.output);
    }
    put("},\n");
}

void take(const rows::Line& line) {
    if (line.kind == rows::Kind::row) {
        if (line.first) {
            put_tape();
        }
        put_row(line);
    } else if (line.kind == rows::Kind::ko) {
        put("{ko:");
        put_string(line.message);
        put("},\n");
    } else {
        std::string_view text = line.text;
        if (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
        }
        put("{x:");
        put_string(text);
        put("},\n");
    }
}

// The stream's write: the engine hands it whole buffers of rows.
ssize_t write_rows(void*, const char* bytes, std::size_t length) {
    rows::read(bytes, length, take);
    if (out_length >= out_at) {
        flush_out();
    }
    if (write_failed != 0) {
        failure_shown = true;
        errno = write_failed;
        return 0; // stdio marks the stream as failed, and the engine ends with status 3
    }
    return static_cast<ssize_t>(length);
}

// However the run ends, the steps gathered last go out; where that fails the run
// ends as one whose trace could not be written.
void flush_at_exit() {
    std::fflush(stdout);
    flush_out();
    if (write_failed != 0 && !failure_shown) {
        std::fputs("write error: ", stderr);
        std::fputs(std::strerror(write_failed), stderr);
        std::fputs("\n", stderr);
        _exit(3);
    }
}

} // namespace

bool install(const stack_aut::Symbol* vocabulary) {
    rows::start(vocabulary);
    // fopencookie takes its stream from the heap: one allocation, once per run.
    std::FILE* stream = fopencookie(nullptr, "w", {nullptr, write_rows, nullptr, nullptr});
    if (stream == nullptr) {
        return false;
    }
    stdout = stream;
    return std::atexit(flush_at_exit) == 0;
}

} // namespace steps

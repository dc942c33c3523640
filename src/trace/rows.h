// Rows read back: a run's trace split into lines, each row read against the row before.
#pragma once

#include <cstddef>
#include <string_view>

namespace rows {

enum class Kind {
    row,   // a configuration
    ko,    // the error row that ends a run through KO
    other, // anything else, or a row that does not read back; to be shown as it is
};

// One line read back. Its texts point into it, and it lasts until `take` returns.
struct Line {
    Kind kind = Kind::other;
    std::string_view text;    // the whole line; it ends with its newline unless it is cut
    std::string_view message; // ko: the error message

    // A row, against the row before it (none for the first).
    bool first = false;
    int number = 0;
    std::string_view control, user, output;
    std::size_t stack_begin = 0, stack_end = 0; // the stack column, within `text`
    std::size_t input_mark = 0;                 // where {\IP} stands in `text`, if it does
    bool has_input_mark = false;
    int height = 0;     // symbols on the stack
    int head = 0;       // the stack head: the symbol under it is in slot head - 1
    int input_head = 0; // the tape's slot under the input head; its length when past the end
    // The stack differs from the row before in `removed` slots from `from` on, which gave
    // way to `inserted` new ones.
    int from = 0, removed = 0, inserted = 0;
    bool control_changed = false, user_changed = false;
    bool head_moved = false, input_head_moved = false;
};

// Forgets every row read; the vocabulary's symbols with a blank in them are read whole.
void start(const char* const* vocabulary);

// Reads more of the trace and hands `take` each line as soon as it is whole. A line ends
// with a newline right after "\\"; one too long to hold comes as pieces of kind other.
void read(const char* bytes, std::size_t length, void (*take)(const Line&));

// What was read after the last whole line.
std::string_view unfinished();

// The stack of the last row read, slot 0 at the bottom.
std::string_view symbol(int slot);
// Whether the slot's symbol differs from that slot in the row before, or the slot is new.
bool changed(int slot);

// The input tape as the first row showed it; it never changes during a run.
int tape_length();
std::string_view tape_symbol(int slot);
bool tape_cut_before(); // "... " stands before it
bool tape_cut_after();  // "... " stands after it

} // namespace rows

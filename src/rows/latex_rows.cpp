// LaTeX rows: the row layout, the columns laid out once, and the messages of the ends.
#include "latex_rows.h"

#include "escape.h"
#include "gathered.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace latex_rows {

using stack_aut::End;
using stack_aut::Ending;
using stack_aut::Step;
using stack_aut::Symbol;

namespace {

// ---- Writing -------------------------------------------------------------

// A row goes to the stream in a few pieces. The engine runs in one thread, so stdio's
// lock, two atomic operations a call, is left out: a deep row goes out in five pieces.
std::FILE* target;
void write_to_target(const char* bytes, std::size_t length) {
    fwrite_unlocked(bytes, 1, length, target);
}
constinit text::Gathered<256> gathered{write_to_target};

inline void put(std::string_view s) { gathered.put(s); }
void put_number(long n) { gathered.put_number(n); }
void hand_on() { gathered.hand_on(); }

// Formats are data: the one "%s" is filled in here, never by printf.
template <typename Put>
void put_substituted(Put put_text, const char* format, std::string_view text) {
    const char* hole = std::strstr(format, "%s");
    if (hole == nullptr) {
        put_text(format);
        return;
    }
    put_text(std::string_view(format, static_cast<std::size_t>(hole - format)));
    put_text(text);
    put_text(hole + 2);
}

// The operand wrapped for printing, in 256 bytes; "\ensuremath{" and "}" take 13.
constexpr std::string_view wrap_open = "\\ensuremath{";
constexpr std::string_view wrap_close = "}";
constexpr std::size_t op_size = 256;

template <typename Put>
void put_output(Put put_text, const char* format, const char* operand) {
    if (format == nullptr) {
        return;
    }
    // An operand too long for op is cut so that its wrapped form still fits.
    char op[op_size];
    constexpr std::size_t room = op_size - wrap_open.size() - wrap_close.size() - 1;
    const char* text = operand != nullptr ? operand : "";
    const std::size_t length = strnlen(text, room);
    char* end = std::copy(wrap_open.begin(), wrap_open.end(), op);
    end = std::copy_n(text, length, end);
    end = std::copy(wrap_close.begin(), wrap_close.end(), end);
    put_substituted(put_text, format, std::string_view(op, static_cast<std::size_t>(end - op)));
}

// ---- Columns -------------------------------------------------------------

/*
 * A column of symbols as the last row showed it. A deep stack repeats up to a
 * thousand symbols in every row, nearly all of them unchanged since the row
 * before, so each symbol is laid out here once, its text with its blank, and a
 * row writes the column in at most three pieces with the head mark between
 * them. A symbol whose text no longer fits ends the layout: the row writes it
 * and every symbol after it one by one.
 */
template <int slots>
struct Column {
    static constexpr auto size = static_cast<std::size_t>(slots);
    Symbol symbol[size];       // the symbols laid out, from slot 0
    std::size_t end[size + 1]; // end[k]: the length of the first k of them
    char text[size * 16];      // room for every symbol of up to 15 bytes
    int laid;                  // how many are laid out
    long row;                  // the number of the row they were laid out for
};

Column<stack_aut::stack_capacity> stack_column;
Column<stack_aut::input_capacity> input_column;

// On the stack a blank precedes each symbol, on the input it follows it.
enum class Blank { before, after };

// Brings the column up to the `count` symbols of `seq` in the row `step`: the symbols
// still in their slots stay as they are, the rest are laid out again. When the column
// was laid out for the row before, the slots below `from` hold its symbols still.
template <int slots>
void lay_out(Column<slots>& column, const Step& step, const Symbol* seq, int count, int from,
             Blank blank) {
    const int same = std::min(column.laid, count);
    const int unchanged = column.row == step.t - 1 ? std::min(from, same) : 0;
    // From there a step changed a few slots, which a loop finds sooner than a call.
    int k = static_cast<int>(
        std::mismatch(column.symbol + unchanged, column.symbol + same, seq + unchanged).first -
        column.symbol);
    column.row = step.t;
    std::size_t at = column.end[k];
    for (; k < count; ++k) {
        const std::size_t length = std::strlen(seq[k]);
        if (length >= sizeof column.text - at) {
            break;
        }
        char* to = column.text + at;
        if (blank == Blank::before) {
            *to++ = ' ';
        }
        std::memcpy(to, seq[k], length);
        if (blank == Blank::after) {
            to[length] = ' ';
        }
        at += length + 1;
        column.symbol[k] = seq[k];
        column.end[k + 1] = at;
    }
    column.laid = k;
}

// Writes the laid-out symbols, with `mark` after the first `before` of them;
// a negative `before` writes no mark.
template <int slots>
void put_laid(const Column<slots>& column, int before, std::string_view mark) {
    const std::size_t all = column.end[column.laid];
    if (before < 0) {
        put(std::string_view(column.text, all));
        return;
    }
    const std::size_t split = column.end[before];
    put(std::string_view(column.text, split));
    put(mark);
    put(std::string_view(column.text + split, all - split));
}

constexpr std::string_view SP_mark = "{\\SP}";
constexpr std::string_view IP_mark = "{\\IP}";

void print_control_state(const Step& step) { put(control_text(step)); }

void print_Stack(const Step& step) {
    lay_out(stack_column, step, step.stack, step.height, step.stack_from, Blank::before);
    // The mark follows the symbol under the head, in slot SP-1.
    const int laid = stack_column.laid;
    put_laid(stack_column, step.SP >= 1 && step.SP <= laid ? step.SP : -1, SP_mark);
    for (int i = laid; i < step.height; ++i) {
        put(" ");
        put(step.stack[i]);
        if (i == step.SP - 1) {
            put(SP_mark);
        }
    }
}

void print_marked_Stack(const Step& step, const Marks& marks) {
    for (int i = 0; i < step.height; ++i) {
        put(marks.changed[i] ? " \\changed{" : " ");
        put(step.stack[i]);
        put(marks.changed[i] ? "}" : "");
        if (i == step.SP - 1) {
            put(marks.head_moved ? "{\\SPmoved}" : SP_mark);
        }
    }
}

void print_Input(const Step& step, const Marks* marks) {
    const std::string_view mark =
        marks != nullptr && marks->input_head_moved ? "{\\IPmoved}" : IP_mark;
    // The input does not change once the run has started.
    lay_out(input_column, step, step.input, step.length, step.length, Blank::after);
    if (step.cut_before) {
        put("... ");
    }
    // The mark precedes the symbol under the head, in slot IP.
    const int laid = input_column.laid;
    put_laid(input_column, step.IP >= 0 && step.IP < laid ? step.IP : -1, mark);
    for (int i = laid; i < step.length; ++i) {
        if (i == step.IP) {
            put(mark);
        }
        put(step.input[i]);
        put(" ");
    }
    if (step.cut_after) {
        put("... ");
    }
}

// Room for a text put together for another mode.
char text_room[4096];

std::size_t room_length;
void put_room(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof text_room - room_length);
    std::memcpy(text_room + room_length, s.data(), n);
    room_length += n;
}

void put_error(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

// A static buffer keeps the C library from allocating one for the trace.
char stdout_buffer[1 << 16];

} // namespace

void write_row(std::FILE* to, const Step& step, const Marks* marks, std::string_view last_cell) {
    target = to;
    // A new run may bring symbols at the addresses of the last one's; its rows come
    // here from its row 0 on.
    if (step.t == 0) {
        stack_column.laid = 0;
        input_column.laid = 0;
    }
    put("$t_{");
    put_number(step.t);
    put("}$ &");
    print_control_state(step);
    put(" &$");
    put(step.user);
    put("$ &$");
    if (marks != nullptr) {
        print_marked_Stack(step, *marks);
    } else {
        print_Stack(step);
    }
    put("$ &$");
    print_Input(step, marks);
    put("$ &");
    put_output(put, step.output, step.operand);
    if (!last_cell.empty()) {
        put(" &");
        put(last_cell);
    }
    put(" \\\\\n");
    hand_on();
}

void write_error_row(std::FILE* to, const End& end) {
    target = to;
    put("\\multicolumn{5}{l}{Error in input: ");
    put_output(put, end.format, end.operand);
    put("}\\\\\n");
    hand_on();
}

std::string_view control_text(const Step& step) {
    // Two entries of at most 11 characters each and the comma between them.
    static char text[32];
    std::size_t at = 0;
    for (int i = 0; i < step.entries; ++i) {
        if (i > 0) {
            text[at++] = ',';
        }
        const int entry = step.control[i];
        if (entry == stack_aut::entry_OK || entry == stack_aut::entry_KO) {
            text[at++] = entry == stack_aut::entry_OK ? 'O' : 'K';
            text[at++] = entry == stack_aut::entry_OK ? 'K' : 'O';
        } else {
            at = static_cast<std::size_t>(std::to_chars(text + at, text + sizeof text, entry).ptr -
                                          text);
        }
    }
    return {text, at};
}

std::string_view output_text(const char* format, const char* operand) {
    room_length = 0;
    put_output(put_room, format, operand);
    return {text_room, room_length};
}

std::string_view message_text(const char* format, const char* operand) {
    room_length = 0;
    if (format != nullptr) {
        put_substituted(put_room, format, operand != nullptr ? operand : "");
    }
    return {text_room, room_length};
}

void Printer::step(const Step& step) {
    static bool buffered;
    if (!buffered) {
        buffered = true;
        std::setvbuf(stdout, stdout_buffer, isatty(1) != 0 ? _IOLBF : _IOFBF, sizeof stdout_buffer);
    }
    write_row(stdout, step);
}

void Printer::end(const End& end) {
    status_ = stack_aut::status_of(end.how);
    if (end.how == Ending::ko) {
        write_error_row(stdout, end);
    }
    // The rows come before the message also where both streams share a file.
    std::fflush(stdout);
    say_end(end);
}

// A number's digits, until the next call.
std::string_view number_text(long n) {
    static char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    return {digits, static_cast<std::size_t>(r.ptr - digits)};
}

void say_end(const End& end) {
    switch (end.how) {
    case Ending::normal:
    case Ending::ok:
        break;
    case Ending::ko:
        put_error("Incorrect input\n");
        break;
    case Ending::compiler_error:
        put_error("Compiler error: ");
        put_substituted(put_error, end.format, end.operand != nullptr ? end.operand : "");
        put_error("\n");
        break;
    case Ending::budget_spent: {
        char digits[24];
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, end.steps);
        put_error("Step budget spent: the run did not end within ");
        put_error(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
        put_error(" steps\n");
        break;
    }
    case Ending::loops: {
        const std::string_view row = number_text(end.steps);
        char earlier[24];
        const std::to_chars_result r =
            std::to_chars(earlier, earlier + sizeof earlier, end.loop_from);
        const std::string_view from(earlier, static_cast<std::size_t>(r.ptr - earlier));
        put_error("the run loops: row ");
        put_error(row);
        put_error(" is row ");
        put_error(from);
        put_error(" again, and rows ");
        put_error(from);
        put_error(" to ");
        put_error(number_text(end.steps - 1));
        put_error(" would repeat forever\n");
        break;
    }
    }
}

int Printer::finish() {
    std::fflush(stdout);
    if (std::ferror(stdout) != 0) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return status_;
}

} // namespace latex_rows

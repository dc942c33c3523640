// Rows read back: lines framed, a row's cells found, its stack compared by text with the last.
#include "rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rows {

namespace {

using std::size_t;
using std::string_view;

constexpr string_view row_start = "$t_{";
constexpr string_view number_end = "}$ &";
constexpr string_view control_end = " &$";
constexpr string_view cell = "$ &$"; // between the user state, the stack and the input
constexpr string_view input_end = "$ &";
constexpr string_view row_end = " \\\\\n";
constexpr string_view ko_start = "\\multicolumn{5}{l}{Error in input: ";
constexpr string_view ko_end = "}\\\\\n";
constexpr string_view stack_mark = "{\\SP}";
constexpr string_view input_mark = "{\\IP}";
constexpr string_view ellipsis = "... ";
// The engine's markers as its rows print them: the bottom of the stack, and the
// begin and end of the input.
constexpr string_view bottom_of_stack = "Z_0";
constexpr string_view begin_input = "\\cent";
constexpr string_view end_input = "\\$";

// The engine's stack holds 1000 symbols, its tape 100, its control stack two entries.
constexpr int max_slots = 1024;
constexpr int max_tape = 128;
constexpr size_t max_control = 64;

// ---- Texts -------------------------------------------------------------------

size_t span(const char* from, const char* to) { return static_cast<size_t>(to - from); }

// Whether `part` stands at `at`, which may lie past `end`, before `end`.
bool has(const char* at, const char* end, string_view part) {
    return at <= end && static_cast<size_t>(end - at) >= part.size() &&
           std::memcmp(at, part.data(), part.size()) == 0;
}

// The first "$ &$" in [at, end), or null.
const char* find_cell(const char* at, const char* end) {
    while (at < end) {
        const auto* dollar = static_cast<const char*>(std::memchr(at, '$', span(at, end)));
        if (dollar == nullptr) {
            return nullptr;
        }
        if (has(dollar, end, cell)) {
            return dollar;
        }
        at = dollar + 1;
    }
    return nullptr;
}

// The first "$ &" in [at, end), or null.
const char* find_input_end(const char* at, const char* end) {
    while (at < end) {
        const auto* dollar = static_cast<const char*>(std::memchr(at, '$', span(at, end)));
        if (dollar == nullptr || has(dollar, end, input_end)) {
            return dollar;
        }
        at = dollar + 1;
    }
    return nullptr;
}

// How many bytes two texts share from their start; blocks first, for most rows share most.
size_t common_prefix(const char* a, const char* b, size_t n) {
    constexpr size_t block = 256;
    size_t i = 0;
    while (n - i >= block && std::memcmp(a + i, b + i, block) == 0) {
        i += block;
    }
    for (; n - i >= 8; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            break;
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// How many bytes two texts that end at `a` and `b` share from their end.
size_t common_suffix(const char* a, const char* b, size_t n) {
    constexpr size_t block = 256;
    size_t i = 0;
    while (n - i >= block && std::memcmp(a - i - block, b - i - block, block) == 0) {
        i += block;
    }
    for (; n - i >= 8; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a - i - 8, 8);
        std::memcpy(&y, b - i - 8, 8);
        if (x != y) {
            break;
        }
    }
    while (i < n &&
           a[-1 - static_cast<std::ptrdiff_t>(i)] == b[-1 - static_cast<std::ptrdiff_t>(i)]) {
        ++i;
    }
    return i;
}

// ---- Symbols ---------------------------------------------------------------

// The vocabulary's symbols with a blank in them; elsewhere a blank ends a symbol.
const char* blank_symbols[256];
size_t blank_symbol_count;

// The length of the symbol at `at`: up to the next blank, or longer when a symbol of
// the vocabulary with a blank in it stands there and `ends` accepts what follows it.
size_t symbol_at(const char* at, const char* end, bool (*ends)(const char*, const char*)) {
    const auto* blank = static_cast<const char*>(std::memchr(at, ' ', span(at, end)));
    size_t length = static_cast<size_t>((blank != nullptr ? blank : end) - at);
    for (size_t i = 0; i < blank_symbol_count; ++i) {
        const size_t n = std::strlen(blank_symbols[i]);
        if (n > length && has(at, end, blank_symbols[i]) && ends(at + n, end)) {
            length = n;
        }
    }
    return length;
}

bool ends_on_stack(const char* at, const char* end) {
    return at == end || *at == ' ' || has(at, end, stack_mark);
}

bool ends_on_tape(const char* at, const char* end) { return at < end && *at == ' '; }

// ---- Lines -----------------------------------------------------------------

char pending[1 << 20];
size_t pending_length;
size_t last_row_length; // of the last row read in place

// ---- The last row read ------------------------------------------------------

bool have_row;
int next_number;

// Its stack column, and where each slot's blank stands in it; slot_begin[height] is
// the column's length.
char column[1 << 20];
size_t column_length;
size_t slot_begin[max_slots + 1];
size_t symbol_length[max_slots];
int height;
int head;
bool slot_changed[max_slots];
int changed_from;
int changed_to;

char control_text[max_control];
size_t control_length;
char user_text[1 << 16];
size_t user_length;
int input_head;
// The last row's input column (none while its length is 0), and its mark.
char input_text[1 << 16];
size_t input_length;
bool input_marked;
size_t input_mark_at;

// The tape: its symbols, each with the blank after it, as the first row showed them.
bool have_tape;
char tape[1 << 16];
size_t tape_begin[max_tape + 1]; // tape_begin[tape_size] is the text's length
int tape_size;
bool cut_before;
bool cut_after;

// The symbols of the stack column being read, between the kept bottom and top slots.
const char* token_begin[max_slots];
size_t token_length[max_slots];
int tokens;
int token_head; // 1 + the token the stack head mark follows, or 0

// ---- Reading a row ------------------------------------------------------------

struct Input {
    const char* end; // of the column, at its "$ &"
    const char* mark;
    int head;
};

// Reads the symbols of the first row's input column, which ends at the first "$ &".
bool read_tape(const char* at, const char* end, bool in_place, Input& input) {
    const char* close = find_input_end(at, end);
    if (close == nullptr || (in_place && std::memchr(at, '\n', span(at, close)) != nullptr)) {
        return false;
    }
    // Only a tape that starts with the begin marker shows no "... " before it.
    const char* first = has(at, close, input_mark) ? at + input_mark.size() : at;
    cut_before = !(has(first, close, begin_input) && has(first + begin_input.size(), close, " "));
    const char* p = at;
    if (cut_before) {
        if (!has(p, close, ellipsis)) {
            return false;
        }
        p += ellipsis.size();
    }
    // The tape shows no "... " after it when it ends with the end marker.
    const char* body_end = close;
    cut_after =
        !(span(p, close) > end_input.size() &&
          std::memcmp(close - end_input.size() - 1, end_input.data(), end_input.size()) == 0 &&
          close[-1] == ' ');
    if (cut_after) {
        if (close - p < static_cast<std::ptrdiff_t>(ellipsis.size()) ||
            std::memcmp(close - ellipsis.size(), ellipsis.data(), ellipsis.size()) != 0) {
            return false;
        }
        body_end -= ellipsis.size();
    }
    size_t length = 0;
    tape_size = 0;
    input.mark = nullptr;
    input.head = -1;
    while (p < body_end) {
        if (has(p, body_end, input_mark)) {
            if (input.mark != nullptr) {
                return false;
            }
            input.mark = p;
            input.head = tape_size;
            p += input_mark.size();
        }
        const size_t n = symbol_at(p, body_end, ends_on_tape);
        if (!ends_on_tape(p + n, body_end) || tape_size == max_tape ||
            length + n + 1 > sizeof tape) {
            return false;
        }
        tape_begin[tape_size++] = length;
        std::memcpy(tape + length, p, n + 1);
        length += n + 1;
        p += n + 1;
    }
    tape_begin[tape_size] = length;
    if (input.mark == nullptr) {
        input.head = tape_size;
    } else if (input.head == tape_size) {
        return false; // the engine marks no head past the end
    }
    input.end = close;
    return true;
}

// Whether an input column stands at `at`: the tape with the mark before the symbol
// under the head, or without it when the head is past the end.
bool read_input(const char* at, const char* end, bool in_place, Input& input) {
    if (!have_tape) {
        return read_tape(at, end, in_place, input);
    }
    // Mostly the input head stays where it was.
    if (input_length > 0 && has(at, end, string_view(input_text, input_length)) &&
        has(at + input_length, end, input_end)) {
        input.end = at + input_length;
        input.mark = input_marked ? at + input_mark_at : nullptr;
        input.head = input_head;
        return true;
    }
    const char* body = at;
    if (cut_before) {
        if (!has(body, end, ellipsis)) {
            return false;
        }
        body += ellipsis.size();
    }
    const size_t length = tape_begin[tape_size];
    const auto room = static_cast<size_t>(end - body);
    const size_t shared = common_prefix(body, tape, std::min(length, room));
    const char* after = nullptr;
    if (shared == length) {
        input.mark = nullptr;
        input.head = tape_size;
        after = body + length;
    } else {
        // The mark stands at the start of the last symbol that starts up to there.
        const int slot =
            static_cast<int>(std::upper_bound(tape_begin, tape_begin + tape_size, shared) -
                             tape_begin) -
            1;
        const size_t from = tape_begin[slot];
        const char* mark = body + from;
        if (!has(mark, end, input_mark)) {
            return false;
        }
        const char* rest = mark + input_mark.size();
        if (!has(rest, end, string_view(tape + from, length - from))) {
            return false;
        }
        input.mark = mark;
        input.head = slot;
        after = rest + (length - from);
    }
    if (cut_after) {
        if (!has(after, end, ellipsis)) {
            return false;
        }
        after += ellipsis.size();
    }
    if (!has(after, end, input_end)) {
        return false;
    }
    input.end = after;
    return true;
}

// Reads the symbols of [at, end), a part of a stack column that starts at a slot.
bool read_slots(const char* at, const char* end) {
    tokens = 0;
    token_head = 0;
    while (at < end) {
        if (*at != ' ' || tokens == max_slots) {
            return false;
        }
        ++at;
        size_t n = symbol_at(at, end, ends_on_stack);
        bool marked = has(at + n, end, stack_mark);
        // Without a symbol of the vocabulary the word ends at the next blank, mark and all.
        if (!marked && n >= stack_mark.size() &&
            std::memcmp(at + n - stack_mark.size(), stack_mark.data(), stack_mark.size()) == 0) {
            n -= stack_mark.size();
            marked = true;
        }
        token_begin[tokens] = at;
        token_length[tokens] = n;
        ++tokens;
        at += n;
        if (marked) {
            if (token_head != 0) {
                return false;
            }
            token_head = tokens;
            at += stack_mark.size();
        }
    }
    return true;
}

// How many slots of the last row begin before `offset`, slot_begin[height] counting as
// one; the search starts at slot `hint`, near which the rows differ mostly.
int slots_before(size_t offset, int hint) {
    int low = 0;           // slot_begin[i] < offset for i < low
    int high = height + 1; // and >= offset for i >= high
    int at = std::clamp(hint, 0, height);
    for (int step = 1; low < high; step *= 2) {
        if (slot_begin[at] < offset) {
            low = at + 1;
            at = std::min(at + step, high - 1);
        } else {
            high = at;
            at = std::max(at - step, low);
        }
        if (at < low || at >= high) {
            at = low + (high - low) / 2;
        }
    }
    return low;
}

bool token_is_slot(int token, int slot) {
    return token_length[token] == symbol_length[slot] &&
           std::memcmp(token_begin[token], column + slot_begin[slot] + 1, symbol_length[slot]) == 0;
}

// Reads the stack column [c, c + length) against the last row's, with which it shares
// `prefix` bytes: the slots at its bottom and top whose text both share stay, the ones
// between are read anew. Fills the line's stack part and, only when the whole column
// reads, takes it as the last.
bool read_stack(const char* c, size_t length, size_t prefix, bool in_place, Line& line) {
    if (length > sizeof column) {
        return false;
    }
    const size_t shared = std::min(length, column_length);
    prefix = std::min(prefix, shared);
    const size_t suffix = common_suffix(c + length, column + column_length, shared - prefix);
    // Kept at the bottom: the slots that end, with the blank after them, in the prefix.
    const int bottom = std::max(slots_before(prefix, head - 1) - 1, 0);
    const int first_top = std::min(slots_before(column_length - suffix, bottom), height);
    const int top = std::min(height - first_top, height - bottom);
    const size_t middle = slot_begin[bottom];
    const size_t old_middle_end = slot_begin[height - top];
    const size_t new_middle_end = length - (column_length - old_middle_end);
    // No cell in a column, where it would end the column: the kept slots held none, and
    // where they meet the new ones none starts. Read in place, no newline either.
    const size_t seam_begin = middle > cell.size() ? middle - cell.size() : 0;
    const size_t seam_end = std::min(new_middle_end + cell.size(), length);
    const size_t seam = std::min(new_middle_end + 1, length);
    if ((in_place && std::memchr(c + middle, '\n', seam - middle) != nullptr) ||
        find_cell(c + seam_begin, c + seam_end) != nullptr ||
        !read_slots(c + middle, c + new_middle_end)) {
        return false;
    }
    const int new_height = bottom + tokens + top;
    if (new_height > max_slots) {
        return false;
    }
    // One mark in every row: in a kept slot, or among the ones read anew.
    const int head_slot = head - 1;
    const bool kept_at_bottom = head_slot >= 0 && head_slot < bottom;
    const bool kept_at_top = head_slot >= height - top && head_slot < height;
    int new_head = 0;
    if (token_head != 0) {
        if (kept_at_bottom || kept_at_top) {
            return false;
        }
        new_head = bottom + token_head;
    } else if (kept_at_bottom) {
        new_head = head;
    } else if (kept_at_top) {
        new_head = head + new_height - height;
    } else {
        return false;
    }

    // The slots read anew that hold what they held are no change.
    const int old_middle = height - top - bottom;
    int same_below = 0;
    while (same_below < tokens && same_below < old_middle &&
           token_is_slot(same_below, bottom + same_below)) {
        ++same_below;
    }
    int same_above = 0;
    while (same_above < tokens - same_below && same_above < old_middle - same_below &&
           token_is_slot(tokens - 1 - same_above, bottom + old_middle - 1 - same_above)) {
        ++same_above;
    }
    line.from = bottom + same_below;
    line.removed = old_middle - same_below - same_above;
    line.inserted = tokens - same_below - same_above;

    // Which slots now differ from the same slot before; in a first row none does.
    changed_from = line.from;
    changed_to = !have_row                       ? changed_from
                 : line.removed == line.inserted ? changed_from + line.inserted
                                                 : new_height;
    for (int i = changed_from; i < changed_to; ++i) {
        const bool is_token = i < bottom + tokens;
        const char* text =
            is_token ? token_begin[i - bottom] : column + slot_begin[i - new_height + height] + 1;
        const size_t n =
            is_token ? token_length[i - bottom] : symbol_length[i - new_height + height];
        slot_changed[i] = i >= height || n != symbol_length[i] ||
                          std::memcmp(text, column + slot_begin[i] + 1, n) != 0;
    }

    // Take the column: the top slots move by the middle's change in length.
    const size_t new_middle_length = new_middle_end - middle;
    const size_t old_middle_length = old_middle_end - middle;
    if (new_middle_length != old_middle_length) {
        std::memmove(column + middle + new_middle_length, column + old_middle_end,
                     column_length - old_middle_end);
    }
    std::memcpy(column + middle, c + middle, new_middle_length);
    const int new_top = bottom + tokens;
    const auto top_count = static_cast<size_t>(top);
    if (new_top != height - top) {
        std::memmove(slot_begin + new_top, slot_begin + height - top,
                     top_count * sizeof *slot_begin);
        std::memmove(symbol_length + new_top, symbol_length + height - top,
                     top_count * sizeof *symbol_length);
    }
    if (new_middle_length != old_middle_length) {
        for (int i = new_top; i < new_height; ++i) {
            slot_begin[i] = slot_begin[i] + new_middle_length - old_middle_length;
        }
    }
    for (int t = 0; t < tokens; ++t) {
        slot_begin[bottom + t] = static_cast<size_t>(token_begin[t] - 1 - c);
        symbol_length[bottom + t] = token_length[t];
    }
    slot_begin[new_height] = length;
    column_length = length;
    line.head_moved = have_row && new_head != head;
    height = new_height;
    head = new_head;
    line.height = height;
    line.head = head;
    return true;
}

bool is_control(char c) {
    return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == 'O' || c == 'K';
}

// The byte `back` places before `at`, where the bytes from `line` on continue the
// pending ones; 0 when there is none.
char before(const char* line, const char* at, size_t back) {
    const auto here = static_cast<size_t>(at - line);
    if (back <= here) {
        return at[-static_cast<std::ptrdiff_t>(back)];
    }
    return back - here <= pending_length ? pending[pending_length - (back - here)] : '\0';
}

// The first newline in [from, end) right after "\\", in a line that starts at `line`.
const char* line_end(const char* line, const char* from, const char* end) {
    while (from < end) {
        const auto* newline = static_cast<const char*>(std::memchr(from, '\n', span(from, end)));
        if (newline == nullptr) {
            return nullptr;
        }
        if (before(line, newline, 1) == '\\' && before(line, newline, 2) == '\\') {
            return newline;
        }
        from = newline + 1;
    }
    return nullptr;
}

// Reads the row that starts at `text` and ends before `limit`, and returns its length,
// or 0 when no whole row stands there. A line ends at the first newline after "\\";
// `in_place` means the line has not been found yet, and then the row is read only
// when no newline stands before its output, so that it ends where its line does.
size_t read_row(const char* text, const char* limit, bool in_place, Line& line) {
    const char* p = text;
    if (!has(p, limit, row_start)) {
        return 0;
    }
    p += row_start.size();
    int number = 0;
    const char* digits = p;
    while (p < limit && *p >= '0' && *p <= '9' && p - digits < 9) {
        number = number * 10 + (*p - '0');
        ++p;
    }
    if (p == digits || !has(p, limit, number_end) || number != next_number) {
        return 0;
    }
    p += number_end.size();

    const char* control = p;
    while (p < limit && span(control, p) < max_control && is_control(*p)) {
        ++p;
    }
    if (!has(p, limit, control_end)) {
        return 0;
    }
    const string_view control_column(control, span(control, p));
    p += control_end.size();

    // The user state is the rule program's own text; the stack after it starts with Z_0.
    const char* user = p;
    const char* user_end = find_cell(p, limit);
    while (user_end != nullptr && !(has(user_end + cell.size(), limit, " ") &&
                                    has(user_end + cell.size() + 1, limit, bottom_of_stack))) {
        user_end = find_cell(user_end + 1, limit);
    }
    if (user_end == nullptr ||
        (in_place && std::memchr(user, '\n', span(user, user_end)) != nullptr)) {
        return 0;
    }
    const string_view user_column(user, span(user, user_end));

    // The stack ends at the first cell that an input column follows; the part it
    // shares with the last row's column holds none.
    const char* stack = user_end + cell.size();
    const size_t prefix = common_prefix(stack, column, std::min(span(stack, limit), column_length));
    // Where the two differ far from the column's end, most likely only the head mark
    // moved and the column ends where the last one did; else the end is looked for.
    Input input{};
    const char* stack_end = stack + column_length;
    if (column_length - prefix < 64 || !has(stack_end, limit, cell) ||
        !read_input(stack_end + cell.size(), limit, in_place, input)) {
        stack_end = find_cell(stack + (prefix > cell.size() ? prefix - cell.size() : 0), limit);
        if (stack_end == nullptr || !read_input(stack_end + cell.size(), limit, in_place, input)) {
            return 0;
        }
    }
    const char* output = input.end + input_end.size();
    const char* newline = line_end(text, output, limit);
    if (newline == nullptr || span(output, newline + 1) < row_end.size() ||
        std::memcmp(newline + 1 - row_end.size(), row_end.data(), row_end.size()) != 0) {
        return 0;
    }
    const char* output_end = newline + 1 - row_end.size();
    if (!read_stack(stack, span(stack, stack_end), prefix, in_place, line)) {
        return 0;
    }

    line.kind = Kind::row;
    line.text = string_view(text, span(text, newline + 1));
    line.first = !have_row;
    line.number = number;
    line.control = control_column;
    line.user = user_column;
    line.output = string_view(output, span(output, output_end));
    line.stack_begin = span(text, stack);
    line.stack_end = span(text, stack_end);
    line.has_input_mark = input.mark != nullptr;
    line.input_mark = input.mark != nullptr ? span(text, input.mark) : 0;
    line.input_head = input.head;
    line.input_head_moved = have_row && input.head != input_head;
    line.control_changed = have_row && control_column != string_view(control_text, control_length);
    // A user state too long to keep counts as changed in every row.
    line.user_changed = have_row && (user_column.size() > sizeof user_text ||
                                     user_column != string_view(user_text, user_length));

    std::memcpy(control_text, control_column.data(), control_column.size());
    control_length = control_column.size();
    user_length = std::min(user_column.size(), sizeof user_text);
    std::memcpy(user_text, user_column.data(), user_length);
    input_head = input.head;
    const char* input_begin = stack_end + cell.size();
    input_length = span(input_begin, input.end);
    if (input_length > sizeof input_text) {
        input_length = 0;
    }
    std::memcpy(input_text, input_begin, input_length);
    input_marked = input.mark != nullptr;
    input_mark_at = input_marked ? span(input_begin, input.mark) : 0;
    have_tape = true;
    have_row = true;
    next_number = number + 1;
    return line.text.size();
}

bool read_ko(const char* text, size_t length, Line& line) {
    if (length < ko_start.size() + ko_end.size() ||
        std::memcmp(text, ko_start.data(), ko_start.size()) != 0 ||
        std::memcmp(text + length - ko_end.size(), ko_end.data(), ko_end.size()) != 0) {
        return false;
    }
    line.kind = Kind::ko;
    line.message = string_view(text + ko_start.size(), length - ko_start.size() - ko_end.size());
    return true;
}

// Hands on a whole line: a row, the error row of KO, or another line.
void hand_on(const char* text, size_t length, void (*take)(const Line&)) {
    Line line;
    if (read_row(text, text + length, false, line) == length) {
        take(line);
        return;
    }
    line = Line{};
    line.text = string_view(text, length);
    read_ko(text, length, line);
    take(line);
}

// Holds a piece of an unfinished line; what does not fit goes on as pieces.
void hold(const char* bytes, size_t length, void (*take)(const Line&)) {
    while (length > sizeof pending - pending_length) {
        const size_t room = sizeof pending - pending_length;
        std::memcpy(pending + pending_length, bytes, room);
        Line piece;
        piece.text = string_view(pending, sizeof pending);
        take(piece);
        pending_length = 0;
        bytes += room;
        length -= room;
    }
    std::memcpy(pending + pending_length, bytes, length);
    pending_length += length;
}

} // namespace

void start(const char* const* vocabulary) {
    pending_length = 0;
    last_row_length = 0;
    have_row = false;
    next_number = 0;
    column_length = 0;
    slot_begin[0] = 0;
    height = 0;
    head = 0;
    changed_from = 0;
    changed_to = 0;
    have_tape = false;
    input_length = 0;
    blank_symbol_count = 0;
    for (const char* const* s = vocabulary; s != nullptr && *s != nullptr; ++s) {
        if (std::strchr(*s, ' ') != nullptr && blank_symbol_count < std::size(blank_symbols)) {
            blank_symbols[blank_symbol_count++] = *s;
        }
    }
}

void read(const char* bytes, size_t length, void (*take)(const Line&)) {
    const char* end = bytes + length;
    const char* p = bytes;
    if (pending_length > 0) {
        const char* newline = line_end(p, p, end);
        if (newline == nullptr) {
            hold(p, length, take);
            return;
        }
        hold(p, span(p, newline + 1), take);
        hand_on(pending, pending_length, take);
        pending_length = 0;
        p = newline + 1;
    }
    // Rows are read where they stand; only another line, or one cut off by the end of
    // these bytes, is looked for the way every line ends. Fewer bytes than the last row
    // had are most likely such a row, not worth reading twice.
    while (p < end) {
        Line line;
        if (span(p, end) >= last_row_length) {
            if (const size_t n = read_row(p, end, true, line); n > 0) {
                last_row_length = n;
                take(line);
                p += n;
                continue;
            }
        }
        const char* newline = line_end(p, p, end);
        if (newline == nullptr) {
            break;
        }
        hand_on(p, span(p, newline + 1), take);
        p = newline + 1;
    }
    hold(p, span(p, end), take);
}

std::string_view unfinished() { return {pending, pending_length}; }

std::string_view symbol(int slot) { return {column + slot_begin[slot] + 1, symbol_length[slot]}; }

bool changed(int slot) { return slot >= changed_from && slot < changed_to && slot_changed[slot]; }

int tape_length() { return tape_size; }

std::string_view tape_symbol(int slot) {
    return {tape + tape_begin[slot], tape_begin[slot + 1] - tape_begin[slot] - 1};
}

bool tape_cut_before() { return cut_before; }
bool tape_cut_after() { return cut_after; }

} // namespace rows

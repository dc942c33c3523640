// Two-stack automaton engine: configuration, step driver, trace table, heads.
#include "stack_aut.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace stack_aut {

namespace {
const char z_0[] = "Z_0";
const char cent[] = "\\cent";
const char dollar[] = "\\$";
} // namespace

const Symbol Bottom_of_stack = z_0;
const Symbol Begin_input = cent;
const Symbol End_input = dollar;

namespace {

/*
 * The configuration. All of it is static and starts as zeros and nulls.
 *
 * - Input holds at most input_capacity symbols from slot 0 up, then a null;
 *   every slot after the first null is null, so slot input_capacity never
 *   holds a symbol. IP runs from 0 to the index of that first null.
 * - Stack holds at most stack_capacity symbols, bottom in slot 0, then nulls
 *   up to and including slot stack_capacity. From init_stack_automaton on,
 *   slot 0 holds Bottom_of_stack at the end of every step. The symbol under
 *   the stack head is in slot SP-1, so 1 <= SP <= stack_capacity.
 * - q[qp] is the current state, q[0] the state a subroutine returns to;
 *   entries above qp are null. qp is -1 once the run is over; it reaches 2
 *   only inside the call_sub that is refused.
 * - t is the number of rows printed, and so the number of the next row; it is
 *   non-zero exactly when the run has started and loading is closed.
 * - The c_ copies hold the configuration as the last printed row showed it;
 *   the one-change-per-step limits are measured against them.
 */
constexpr int input_capacity = 100;
constexpr int stack_capacity = 1000;
constexpr int control_depth = 2;

int t;
int stack_automaton_inited;

Symbol Input[input_capacity + 1];
int IP;
Symbol Stack[stack_capacity + 1];
int SP;
State q[control_depth];
int qp;

State c_q[control_depth];
int c_qp;
int c_IP;
Symbol c_Stack[stack_capacity + 1];
int c_SP;

// The pending output of the current step; o_fmt alone says whether one is pending.
const char* o_fmt;
const char* o_op;

// The operand wrapped for printing; "\ensuremath{" and "}" take 13 bytes.
char op[256];
constexpr char wrap_open[] = "\\ensuremath{";
constexpr char wrap_close[] = "}";

// A static buffer keeps the C library from allocating one for the trace.
char stdout_buffer[1 << 16];

// ---- Writing -------------------------------------------------------------

// Short pieces of a row are gathered here and go to stdio's stdout together,
// for a call into stdio costs more than copying a few bytes. What is gathered
// is handed on before anything else writes there: the rule program's
// print_user_state writes to stdout too, and the two must keep their order.
char gathered[256];
std::size_t gathered_length;

void hand_on() {
    std::fwrite(gathered, 1, gathered_length, stdout);
    gathered_length = 0;
}

void put_past_gathered(std::string_view s) {
    hand_on();
    if (s.size() > sizeof gathered) {
        std::fwrite(s.data(), 1, s.size(), stdout);
        return;
    }
    std::memcpy(gathered, s.data(), s.size());
    gathered_length = s.size();
}

// Inline: most pieces are literals, whose copy then takes a few moves.
inline void put(std::string_view s) {
    if (s.size() > sizeof gathered - gathered_length) {
        put_past_gathered(s);
        return;
    }
    std::memcpy(gathered + gathered_length, s.data(), s.size());
    gathered_length += s.size();
}

void put_number(int n) {
    char digits[16];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    put(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void put_error(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

// Formats are data: the one "%s" is filled in here, never by printf.
void put_substituted(void (*put_text)(std::string_view), const char* format, const char* text) {
    const char* hole = std::strstr(format, "%s");
    if (hole == nullptr) {
        put_text(format);
        return;
    }
    put_text(std::string_view(format, static_cast<std::size_t>(hole - format)));
    put_text(text != nullptr ? text : "");
    put_text(hole + 2);
}

// Writes out everything of the trace so far; a failed write stays on record
// in the stream for check_trace_written.
void flush_trace() {
    hand_on();
    std::fflush(stdout);
}

// A trace that could not be written whole is a failure, whatever the run did.
void check_trace_written() {
    flush_trace();
    if (std::ferror(stdout) != 0) {
        const int reason = errno;
        std::fputs("write error: ", stderr);
        std::fputs(std::strerror(reason), stderr);
        std::fputs("\n", stderr);
        std::exit(3);
    }
}

// Every end of a run but the normal one comes here.
[[noreturn]] void finish(int status) {
    check_trace_written();
    std::exit(status);
}

// ---- Trace table ---------------------------------------------------------

int is_output() { return o_fmt != nullptr ? 1 : 0; }

int state_number(State s) {
    if (s == nullptr) {
        return 1;
    }
    for (int i = 0; state[i] != nullptr; ++i) {
        if (state[i] == s) {
            return i + 1;
        }
    }
    return -1;
}

// The entry that holds the current state, or null when qp names none.
State* current_entry() { return qp >= 0 && qp < control_depth ? &q[qp] : nullptr; }

void print_control_state() {
    // In the row of a refused call_sub qp is 2, but only two entries exist.
    const int top = qp < control_depth ? qp : control_depth - 1;
    for (int i = 0; i <= top; ++i) {
        if (i > 0) {
            put(",");
        }
        if (q[i] == OK) {
            put("OK");
        } else if (q[i] == KO) {
            put("KO");
        } else {
            put_number(state_number(q[i]));
        }
    }
}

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
};

Column<stack_capacity> stack_column;
Column<input_capacity> input_column;

// On the stack a blank precedes each symbol, on the input it follows it.
enum class Blank { before, after };

// Brings the column up to `seq`: the symbols still in their slots stay as they
// are, the rest are laid out again.
template <int slots>
void lay_out(Column<slots>& column, const Symbol* seq, Blank blank) {
    // Mostly nothing changed, which one block comparison finds fastest.
    int k = column.laid;
    if (std::memcmp(column.symbol, seq, static_cast<std::size_t>(k) * sizeof *seq) != 0) {
        k = static_cast<int>(std::mismatch(column.symbol, column.symbol + k, seq).first -
                             column.symbol);
    }
    std::size_t at = column.end[k];
    for (; k < slots && seq[k] != nullptr; ++k) {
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
// a negative `before` writes no mark. Not substr: the exception it may throw
// would bring in the C++ library, and with it an allocation at start-up.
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

void print_Stack() {
    constexpr std::string_view mark = "{\\SP}";
    lay_out(stack_column, Stack, Blank::before);
    // The mark follows the symbol under the head, in slot SP-1.
    const int laid = stack_column.laid;
    put_laid(stack_column, SP >= 1 && SP <= laid ? SP : -1, mark);
    for (int i = laid; Stack[i] != nullptr; ++i) {
        put(" ");
        put(Stack[i]);
        if (i == SP - 1) {
            put(mark);
        }
    }
}

void print_Input() {
    constexpr std::string_view mark = "{\\IP}";
    lay_out(input_column, Input, Blank::after);
    if (Input[0] != Begin_input) {
        put("... ");
    }
    // The mark precedes the symbol under the head, in slot IP.
    const int laid = input_column.laid;
    put_laid(input_column, IP >= 0 && IP < laid ? IP : -1, mark);
    int i = laid;
    for (; Input[i] != nullptr; ++i) {
        if (i == IP) {
            put(mark);
        }
        put(Input[i]);
        put(" ");
    }
    if (i == 0 || Input[i - 1] != End_input) {
        put("... ");
    }
}

void printf_Output() {
    if (o_fmt == nullptr) {
        return;
    }
    // An operand too long for op is cut so that its wrapped form still fits.
    constexpr std::size_t room = sizeof op - sizeof wrap_open - sizeof wrap_close + 1;
    const char* text = o_op != nullptr ? o_op : "";
    const std::size_t length = strnlen(text, room);
    char* end = std::copy_n(wrap_open, sizeof wrap_open - 1, op);
    end = std::copy_n(text, length, end);
    end = std::copy_n(wrap_close, sizeof wrap_close - 1, end);
    *end = '\0';
    put_substituted(put, o_fmt, op);
}

void print_Output() {
    const State* current = current_entry();
    if (current != nullptr && *current == KO) {
        return; // KO prints it in its error row
    }
    if (o_fmt != nullptr) {
        printf_Output();
        o_fmt = nullptr;
    }
}

void show() {
    put("$t_{");
    put_number(t);
    put("}$ &");
    ++t;
    print_control_state();
    put(" &$");
    hand_on();
    print_user_state();
    put("$ &$");
    print_Stack();
    put("$ &$");
    print_Input();
    put("$ &");
    print_Output();
    put(" \\\\\n");
    hand_on();
}

// ---- Run termination -----------------------------------------------------

[[noreturn]] void fatal(const char* format, Symbol operand) {
    show();
    // The row comes before the message also where both streams share a file.
    flush_trace();
    std::fputs("Compiler error: ", stderr);
    put_substituted(put_error, format, operand);
    std::fputs("\n", stderr);
    finish(2);
}

// ---- Change detection ----------------------------------------------------

int q_has_changed() {
    if (qp != c_qp) {
        return 1;
    }
    for (int i = 0; i <= qp; ++i) {
        if (q[i] != c_q[i]) {
            return 1;
        }
    }
    return 0;
}

int Input_has_changed() { return IP != c_IP ? 1 : 0; }

// The number of symbols on the stack, the index of its first empty slot.
// Every slot above that one is empty too, and the stack changes only at its
// top, so the search starts where the last one ended and goes a step or two.
int stack_height() {
    static int height;
    while (Stack[height] != nullptr) {
        ++height;
    }
    while (height > 0 && Stack[height - 1] == nullptr) {
        --height;
    }
    return height;
}

// The first empty slot of c_Stack, where update_copy left it.
int c_height;

std::size_t slots(int count) { return static_cast<std::size_t>(count) * sizeof *Stack; }

// Slot by slot, the two stacks differ when their first empty slots do, and
// otherwise when a symbol below them does; a block comparison tells the same.
int Stack_has_changed() {
    if (SP != c_SP) {
        return 1;
    }
    const int height = stack_height();
    if (height != c_height) {
        return 1;
    }
    return std::memcmp(Stack, c_Stack, slots(height)) != 0 ? 1 : 0;
}

int has_changed() {
    return q_has_changed() != 0 || Input_has_changed() != 0 || Stack_has_changed() != 0 ||
                   user_state_has_changed() != 0
               ? 1
               : 0;
}

void update_copy() {
    c_qp = qp;
    for (int i = 0; i <= qp; ++i) {
        c_q[i] = q[i];
    }
    c_IP = IP;
    c_SP = SP;
    // The symbols and the empty slot that ends them.
    c_height = stack_height();
    std::memcpy(c_Stack, Stack, slots(c_height + 1));
}

// ---- Loading -------------------------------------------------------------

// A preloaded stack replaces the input markers: the symbols between them move
// one slot towards the start and the tape ends right after the last of them.
void undemarcate_input() {
    int i = 0;
    while ((Input[i] = Input[i + 1]) != nullptr) {
        ++i;
    }
    Input[i - 1] = nullptr;
}

// ---- Checks shared by the operations ------------------------------------

void check_control_change() {
    // With qp at -1 there is no entry left to change.
    if (q_has_changed() != 0 || qp < 0) {
        fatal("multiple control state change", nullptr);
    }
}

int at_TOS() { return SP >= 1 && Stack[SP - 1] != nullptr && Stack[SP] == nullptr ? 1 : 0; }

} // namespace

void init_stack_automaton() {
    if (stack_automaton_inited == 0) {
        setvbuf(stdout, stdout_buffer, isatty(1) != 0 ? _IOLBF : _IOFBF, sizeof stdout_buffer);
    }
    if (SP < stack_capacity) {
        Stack[SP] = Bottom_of_stack;
        ++SP;
        Stack[SP] = nullptr;
    }
    Input[0] = Begin_input;
    Input[1] = nullptr;
    stack_automaton_inited = 1;
}

void add_to_input(Symbol s) {
    if (stack_automaton_inited == 0) {
        fatal("2SA not initialized", nullptr);
    }
    if (t != 0) {
        fatal("non-initial add_to_input(\"%s\")", s);
    }
    int i = 0;
    while (Input[i] != nullptr) {
        ++i;
    }
    if (i == input_capacity) {
        fatal("input buffer overflow while adding %s", s);
    }
    Input[i] = s;
    Input[i + 1] = nullptr;
}

void add_to_stack(Symbol s) {
    if (stack_automaton_inited == 0) {
        fatal("2SA not initialized", nullptr);
    }
    if (t != 0) {
        fatal("non-initial add_to_stack(\"%s\")", s);
    }
    if (SP == stack_capacity) {
        fatal("stack overflow while adding %s", s);
    }
    Stack[SP] = s;
    Stack[SP + 1] = nullptr;
    ++SP;
}

void start_stack_automaton(State initial) {
    if (stack_automaton_inited == 0) {
        fatal("2SA not initialized", nullptr);
    }
    // After a finished run no entry is left to hold the state; appending the
    // end marker then refuses the second run.
    if (State* current = current_entry()) {
        *current = initial;
    }
    add_to_input(End_input);
    if (SP != 1) {
        undemarcate_input();
    }
    update_copy();
    show();
    while (qp >= 0) {
        // An empty entry has no rules, so nothing applies.
        if (State current = q[qp]) {
            current();
        }
        if (has_changed() == 0 && is_output() == 0) {
            fatal("no Rule found", nullptr);
        }
        show();
        update_copy();
    }
    check_trace_written();
}

void go_to(State next) {
    check_control_change();
    q[qp] = next;
}

void call_sub(State sub, State return_to) {
    check_control_change();
    q[qp] = return_to;
    ++qp;
    if (qp == control_depth) {
        fatal("static call depth exceeded", nullptr);
    }
    q[qp] = sub;
}

void end_sub() {
    check_control_change();
    q[qp] = nullptr;
    --qp;
}

void OK() { finish(0); }

void KO() {
    put("\\multicolumn{5}{l}{Error in input: ");
    printf_Output();
    put("}\\\\\n");
    flush_trace();
    std::fputs("Incorrect input\n", stderr);
    finish(1);
}

void output(const char* format, const char* operand) {
    o_fmt = format;
    o_op = operand;
}

int IP_at(Symbol s) {
    if (Input[IP] == nullptr) {
        fatal("examining input beyond its end", nullptr);
    }
    return Input[IP] == s ? 1 : 0;
}

void IP_left() {
    if (IP <= 0) {
        fatal("moving IP beyond start of input", nullptr);
    }
    if (IP != c_IP) {
        fatal("multiple IP_left()", nullptr);
    }
    --IP;
}

void IP_right() {
    if (Input[IP] == nullptr) {
        fatal("moving IP beyond end of input", nullptr);
    }
    if (IP != c_IP) {
        fatal("multiple IP_right()", nullptr);
    }
    ++IP;
}

int SP_at(Symbol s) {
    if (SP == 0) {
        fatal("examining the stack beyond its bottom", nullptr);
    }
    return Stack[SP - 1] == s ? 1 : 0;
}

void SP_left() {
    if (Stack_has_changed() != 0) {
        fatal("multiple stack action", nullptr);
    }
    if (SP <= 1) {
        fatal("attempt to pop %s", Bottom_of_stack);
    }
    --SP;
}

void SP_right() {
    if (Stack_has_changed() != 0) {
        fatal("multiple stack action", nullptr);
    }
    if (Stack[SP] == nullptr) {
        fatal("moving SP beyond top of Stack", nullptr);
    }
    ++SP;
}

void replace(Symbol x, const Symbol* seq) {
    if (Stack_has_changed() != 0) {
        fatal("multipl stack action", nullptr);
    }
    if (at_TOS() == 0) {
        fatal("replace() not at TOS", nullptr);
    }
    if (x != nullptr) {
        // The bottom marker may only give way to a sequence that restores it.
        if (Stack[SP - 1] == Bottom_of_stack && (seq == nullptr || seq[0] != Bottom_of_stack)) {
            fatal("attempt to replace %s", Bottom_of_stack);
        }
        if (Stack[SP - 1] != x) {
            fatal("symbol %s not on TOS in replace()", x);
        }
        --SP;
        Stack[SP] = nullptr;
    }
    if (seq != nullptr) {
        for (const Symbol* s = seq; *s != nullptr; ++s) {
            if (SP == stack_capacity) {
                fatal("stack overflow while pushing %s", *s);
            }
            Stack[SP] = *s;
            ++SP;
        }
    }
}

const Symbol* string1(Symbol a) {
    static Symbol res[2];
    res[0] = a;
    res[1] = nullptr;
    return res;
}

const Symbol* string2(Symbol a, Symbol b) {
    static Symbol res[3];
    res[0] = a;
    res[1] = b;
    res[2] = nullptr;
    return res;
}

Symbol _next_For(Symbol x, const Symbol* set) {
    for (const Symbol* member = set; *member != nullptr; ++member) {
        if (*member == x) {
            return member[1];
        }
    }
    return nullptr;
}

} // namespace stack_aut

// Two-stack automaton engine: configuration, step driver, heads, and runs that return.
#include "runs.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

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
 * The configuration. All of it is static; a run starts with zeros and nulls.
 *
 * - Input holds at most input_capacity symbols from slot 0 up, then a null;
 *   every slot after the first null is null, so slot input_capacity never
 *   holds a symbol. input_length is the index of that first null; IP runs
 *   from 0 to it.
 * - Stack holds at most stack_capacity symbols, bottom in slot 0, then nulls
 *   up to and including slot stack_capacity. From init_stack_automaton on,
 *   slot 0 holds Bottom_of_stack at the end of every step. The symbol under
 *   the stack head is in slot SP-1, so 1 <= SP <= stack_capacity.
 * - q[qp] is the current state, q[0] the state a subroutine returns to;
 *   entries above qp are null. qp is -1 once the run is over; it reaches 2
 *   only inside the call_sub that is refused.
 * - t is the number of rows shown, and so the number of the next row; it is
 *   non-zero exactly when the run has started and loading is closed.
 * - The c_ copies hold the configuration as the last row showed it; the
 *   one-change-per-step limits are measured against them. c_Stack holds the
 *   stack in slots 0 to c_height, its empty slot included; the slots above
 *   are left over from a taller stack.
 * - Below slot min(lowest_written, c_height), Stack and c_Stack hold the same
 *   symbols, so a step compares and copies only the slots from there up.
 * - input_used, stack_used and c_stack_used are the run's high-water marks:
 *   from them up, Input, Stack and c_Stack hold only nulls, so the next run
 *   clears just the slots below them.
 * - Once `ended` is set the run is over: tests answer 0, walks end and
 *   operations do nothing, so the rule function returns to the step loop.
 */
long t; // a budget may be up to 10^12 steps
int stack_automaton_inited;

Symbol Input[input_capacity + 1];
int input_length;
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
int c_height; // the first empty slot of c_Stack

int input_used;
int stack_used;
int c_stack_used;

// The number of symbols on the stack, the index of its first empty slot. Every
// slot above it is empty too and the stack changes only at its top, so the
// search starts where the last one ended and goes a step or two.
int height;

// The lowest stack slot written since the copy was taken, stack_capacity when none.
int lowest_written;

// The rule the current step's program named last (rule_applies); 0: none.
int step_rule;

// The pending output of the current step; o_fmt alone says whether one is pending.
const char* o_fmt;
const char* o_op;

// The run in progress: its rule program and what loads it, who sees its steps, its
// budget and its end.
const Rules* rules;
const Run* given_run;
Observer* observer;
long max_steps;
bool ended;
End end_of_run;

/*
 * Loops. Where a run's whole configuration is the engine's and what user_state_bytes
 * writes (Rules::whole_configuration), the run is a function of its configuration:
 * once one comes back, the rows between repeat forever. Each row's configuration is
 * hashed, the stack's part kept by update_copy from the slots a step wrote; the hashes
 * stand in row_hash in row order, and a table of open addressing finds the first row
 * of a hash. A row whose hash an earlier row has is compared with it whole, the earlier
 * configuration made again by running the rules silently from the start: the run is
 * deterministic. The table grows with the run, so a short run touches little of it.
 */
constexpr long most_hashed = 1L << 20; // rows hashed; past them no loop is looked for
unsigned long long row_hash[most_hashed];
constexpr int first_table_bits = 8;
constexpr int most_table_bits = 21;
// A slot holds a hash's first row + 1 and, above it, the generation it was filled in: a
// slot of another generation is empty, so a run or a larger table clears nothing.
std::uint64_t table_slot[1 << most_table_bits];
std::uint32_t generation;      // after 2^32 generations an old slot may look filled: a row
                               // it names is then compared whole, and found another
int table_bits;                // the table is the first 1 << table_bits slots
long hashed;                   // the rows hashed so far
unsigned long long stack_hash; // the stack's part of a row's hash
bool looking_for_loops;
bool silent; // making a configuration again: no row is shown

// A configuration as a row shows it, whole, for comparing two rows of one run.
struct Snapshot {
    Symbol stack[stack_capacity];
    int height, SP, IP, qp;
    State q[control_depth];
    const char* output; // the row's output, which is part of the row
    const char* operand;
    char user[4096];
    std::size_t user_length;
};
Snapshot snapshot;
char user_bytes[sizeof snapshot.user];

// The output the last row showed, for the rows of a loop to be equal whole.
const char* shown_output;
const char* shown_operand;

// The walk _next_For goes on with (null: none): its set and the slot of the member it
// gave last, the first slot that holds that member. Every slot up to it is marked with
// walk_number in walk_marks under a hash of its member's address; a mark may stand
// for another member of the same hash, so it only sends _next_For to look.
const Symbol* walked_set;
int walked_at;
unsigned walk_number;
constexpr int mark_bits = 10;
unsigned walk_marks[1 << mark_bits];

// The states of the entries as the last row numbered them, and their numbers: a run stays
// in a state for rows on end, and the table is searched when it moves. Null: none.
State numbered[control_depth];
int number_of[control_depth];

void clear_configuration() {
    t = 0;
    stack_automaton_inited = 0;
    // The slots the last run never wrote are null still.
    std::fill(Input, Input + input_used, nullptr);
    input_length = IP = input_used = 0;
    std::fill(Stack, Stack + stack_used, nullptr);
    SP = stack_used = 0;
    std::fill(std::begin(q), std::end(q), nullptr);
    qp = 0;
    std::fill(std::begin(c_q), std::end(c_q), nullptr);
    c_qp = c_IP = c_SP = c_height = 0;
    std::fill(c_Stack, c_Stack + c_stack_used, nullptr);
    c_stack_used = 0;
    height = lowest_written = 0;
    o_fmt = o_op = nullptr;
    ended = false;
    end_of_run = End{};
    step_rule = 0;
    walked_set = nullptr;
    std::fill(std::begin(numbered), std::end(numbered), nullptr);
}

// The invariants above, at the end of every step while the run goes on.
void check_invariants() {
#ifndef NDEBUG
    assert(input_length >= 0 && input_length <= input_capacity);
    for (int i = 0; i <= input_capacity; ++i) {
        assert((Input[i] != nullptr) == (i < input_length));
    }
    assert(IP >= 0 && IP <= input_length);
    assert(height >= 0 && height <= stack_capacity);
    for (int i = 0; i <= stack_capacity; ++i) {
        assert((Stack[i] != nullptr) == (i < height));
    }
    assert(stack_automaton_inited == 0 || (Stack[0] == Bottom_of_stack && SP >= 1));
    assert(SP >= 0 && SP <= height);
    assert(input_length <= input_used && height <= stack_used && c_height <= c_stack_used);
    for (int i = c_stack_used; i <= stack_capacity; ++i) {
        assert(c_Stack[i] == nullptr);
    }
    assert(c_height == height && c_Stack[c_height] == nullptr);
    assert(std::equal(Stack, Stack + height, c_Stack));
    assert(qp >= -1 && qp < control_depth);
    for (int i = qp + 1; i < control_depth; ++i) {
        assert(i < 0 || q[i] == nullptr);
    }
#endif
}

int stack_height() {
    while (Stack[height] != nullptr) {
        ++height;
    }
    while (height > 0 && Stack[height - 1] == nullptr) {
        --height;
    }
    return height;
}

// ---- Rows and ends ------------------------------------------------------

int is_output() { return o_fmt != nullptr ? 1 : 0; }

int state_number(State s) {
    if (s == nullptr) {
        return 1;
    }
    if (rules != nullptr && rules->state != nullptr) {
        for (int i = 0; rules->state[i] != nullptr; ++i) {
            if (rules->state[i] == s) {
                return i + 1;
            }
        }
    }
    return -1;
}

// The entry that holds the current state, or null when qp names none.
State* current_entry() { return qp >= 0 && qp < control_depth ? &q[qp] : nullptr; }

// Who sees the steps outside a run: a program that loads the automaton itself
// and meets a refusal before start_stack_automaton.
Observer* outside_runs;

Observer* seen_by() {
    if (silent) {
        return nullptr;
    }
    return observer != nullptr ? observer : outside_runs;
}

void show() {
    Step step{};
    step.t = t++;
    // In the row of a refused call_sub qp is 2, but only two entries exist.
    const int top = std::min(qp, control_depth - 1);
    for (int i = 0; i <= top; ++i) {
        if (q[i] == nullptr || q[i] != numbered[i]) {
            numbered[i] = q[i];
            number_of[i] = q[i] == OK ? entry_OK : q[i] == KO ? entry_KO : state_number(q[i]);
        }
        step.control[i] = number_of[i];
    }
    step.entries = top + 1;
    step.user = rules != nullptr && rules->user_state != nullptr ? rules->user_state() : "";
    step.stack = Stack;
    step.height = stack_height();
    step.SP = SP;
    step.stack_from = step.t == 0 ? 0 : std::min(lowest_written, step.height);
    step.input = Input;
    step.length = input_length;
    step.IP = IP;
    step.cut_before = Input[0] != Begin_input;
    step.cut_after = input_length == 0 || Input[input_length - 1] != End_input;
    // In a step that moved to KO the output is held back for KO's error row.
    const State* current = current_entry();
    if (o_fmt != nullptr && (current == nullptr || *current != KO)) {
        step.output = o_fmt;
        step.operand = o_op;
        o_fmt = nullptr;
    }
    step.rule = step_rule;
    shown_output = step.output;
    shown_operand = step.operand;
    if (Observer* seen = seen_by()) {
        seen->step(step);
    }
}

void end_run(Ending how, const char* format, const char* operand,
             Refused refused = Refused::nothing, long loop_from = 0) {
    ended = true;
    end_of_run = End{};
    end_of_run.how = how;
    end_of_run.format = format;
    end_of_run.operand = operand;
    end_of_run.steps = t > 0 ? t - 1 : 0;
    end_of_run.refused = refused;
    end_of_run.loop_from = loop_from;
    if (refused != Refused::nothing) {
        const State* current = current_entry();
        end_of_run.rule = step_rule;
        end_of_run.state = current != nullptr ? state_number(*current) : 0;
        end_of_run.under_input = Input[IP];
        end_of_run.under_stack = SP >= 1 ? Stack[SP - 1] : nullptr;
        end_of_run.above_stack_head = stack_height() - SP;
    }
    if (observer != nullptr) {
        observer->end(end_of_run);
        return;
    }
    // Outside a run the refusal ends the process, as it always has.
    if (outside_runs != nullptr) {
        outside_runs->end(end_of_run);
    }
    std::exit(status_of(how));
}

// Shows the configuration as the refusal left it and ends the run.
void fatal(Refused refused, const char* format, Symbol operand) {
    show();
    end_run(Ending::compiler_error, format, operand, refused);
}

// ---- Hashes of configurations ----------------------------------------------

unsigned long long mixed(unsigned long long x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

template <typename Pointer>
unsigned long long bits_of(Pointer p) {
    unsigned long long bits = 0;
    std::memcpy(&bits, &p, sizeof p);
    return bits;
}

// A symbol in a slot: the stack's part of a hash is the sum over its slots.
unsigned long long slot_hash(int slot, Symbol s) {
    return mixed(bits_of(s) ^ (static_cast<unsigned long long>(slot) << 48));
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

std::size_t slots(int count) { return static_cast<std::size_t>(count) * sizeof *Stack; }

// The first slot in which the stack may differ from its copy: below it nothing
// was written since the copy, which holds the stack up to c_height.
int changed_from() { return std::min(lowest_written, c_height); }

// Slot by slot, the two stacks differ when their first empty slots do, and
// otherwise when a symbol below them does; comparing the slots written since
// the copy tells the same. So a symbol popped and pushed back leaves the stack
// unchanged.
int Stack_has_changed() {
    if (SP != c_SP) {
        return 1;
    }
    const int now = stack_height();
    if (now != c_height) {
        return 1;
    }
    // A step writes a few slots, which a loop compares sooner than a call.
    for (int i = changed_from(); i < now; ++i) {
        if (Stack[i] != c_Stack[i]) {
            return 1;
        }
    }
    return 0;
}

int user_state_changed() {
    return rules != nullptr && rules->user_state_has_changed != nullptr
               ? rules->user_state_has_changed()
               : 0;
}

int has_changed() {
    return q_has_changed() != 0 || Input_has_changed() != 0 || Stack_has_changed() != 0 ||
                   user_state_changed() != 0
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
    // The symbols written since the last copy and the empty slot that ends them.
    const int from = changed_from();
    if (looking_for_loops) {
        for (int i = from; i < c_height; ++i) {
            stack_hash -= slot_hash(i, c_Stack[i]);
        }
    }
    c_height = stack_height();
    if (looking_for_loops) {
        for (int i = from; i < c_height; ++i) {
            stack_hash += slot_hash(i, Stack[i]);
        }
    }
    std::memcpy(c_Stack + from, Stack + from, slots(c_height + 1 - from));
    c_stack_used = std::max(c_stack_used, c_height);
    lowest_written = stack_capacity;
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
    input_length = i - 1;
}

// ---- Checks shared by the operations ------------------------------------

// Refuses a second change of the control state; false once the run is over.
bool control_may_change() {
    if (ended) {
        return false;
    }
    // With qp at -1 there is no entry left to change.
    if (q_has_changed() != 0 || qp < 0) {
        fatal(Refused::second_control_change, "multiple control state change", nullptr);
        return false;
    }
    return true;
}

int at_TOS() { return SP >= 1 && Stack[SP - 1] != nullptr && Stack[SP] == nullptr ? 1 : 0; }

// Closes the loading and shows the first row; false when the loading was refused.
bool begin(State initial) {
    if (stack_automaton_inited == 0) {
        fatal(Refused::not_initialized, "2SA not initialized", nullptr);
        return false;
    }
    // After a finished run no entry is left to hold the state; appending the
    // end marker then refuses the second run.
    if (State* current = current_entry()) {
        *current = initial;
    }
    add_to_input(End_input);
    if (ended) {
        return false;
    }
    if (SP != 1) {
        undemarcate_input();
    }
    // The stack was loaded without a copy: the first copy takes all of it.
    lowest_written = 0;
    update_copy();
    show();
    return true;
}

// One step of the rules and its row; false when it ended the run.
bool step_once() {
    // An empty entry has no rules, so nothing applies.
    step_rule = 0;
    if (State current = q[qp]) {
        current();
    }
    if (ended) {
        return false;
    }
    if (has_changed() == 0 && is_output() == 0) {
        fatal(Refused::no_rule, "no Rule found", nullptr);
        return false;
    }
    show();
    update_copy();
    check_invariants();
    return true;
}

// ---- Loops -----------------------------------------------------------------

std::size_t user_state_into(char* into) {
    return rules->user_state_bytes != nullptr ? rules->user_state_bytes(into, sizeof snapshot.user)
                                              : 0;
}

// The hash of the configuration the last row shows.
unsigned long long row_key() {
    unsigned long long h = stack_hash;
    h ^=
        mixed((static_cast<unsigned long long>(SP) << 40) ^
              (static_cast<unsigned long long>(IP) << 8) ^ static_cast<unsigned long long>(qp + 1));
    for (int i = 0; i <= qp && i < control_depth; ++i) {
        h ^= mixed(bits_of(q[i]) + static_cast<unsigned long long>(i));
    }
    h ^= mixed(bits_of(shown_output) ^ mixed(bits_of(shown_operand)));
    // The user state's bytes eight at a time; the last piece is padded with zeros.
    const std::size_t n = user_state_into(user_bytes);
    for (std::size_t i = 0; i < n; i += 8) {
        unsigned long long piece = 0;
        std::memcpy(&piece, user_bytes + i, std::min<std::size_t>(8, n - i));
        h ^= mixed(piece + i);
    }
    return h;
}

void take(Snapshot& s) {
    s.height = stack_height();
    std::copy(Stack, Stack + s.height, s.stack);
    s.SP = SP;
    s.IP = IP;
    s.qp = qp;
    std::copy(std::begin(q), std::end(q), s.q);
    s.output = shown_output;
    s.operand = shown_operand;
    s.user_length = user_state_into(s.user);
}

bool matches(const Snapshot& s) {
    const int now = stack_height();
    return now == s.height && std::equal(Stack, Stack + now, s.stack) && SP == s.SP && IP == s.IP &&
           qp == s.qp && std::equal(std::begin(q), std::end(q), s.q) && shown_output == s.output &&
           shown_operand == s.operand && user_state_into(user_bytes) == s.user_length &&
           std::memcmp(user_bytes, s.user, s.user_length) == 0;
}

// Makes the configuration of row `row` again, silently, by running the rules from the start.
void replay(long row) {
    silent = true;
    clear_configuration();
    stack_hash = 0;
    if (rules->reset != nullptr) {
        rules->reset(rules->self);
    }
    given_run->load(given_run->context);
    if (begin(rules->initial)) {
        for (long k = 0; k < row && step_once(); ++k) {
        }
    }
    silent = false;
}

// Whether a slot names a row hashed in this run: one of an earlier generation may not.
bool row_hash_valid(std::uint64_t slot) {
    const long row = static_cast<long>(slot & 0xffffffffU) - 1;
    return row >= 0 && row < hashed;
}

// Puts row `row`'s hash into the table when no earlier row has it; the earlier row if one has.
long first_row_of(long row) {
    const unsigned long long h = row_hash[row];
    const std::uint64_t mask = (std::uint64_t{1} << table_bits) - 1;
    std::uint64_t slot = h & mask;
    for (; table_slot[slot] >> 32 == generation && row_hash_valid(table_slot[slot]);
         slot = (slot + 1) & mask) {
        const long earlier = static_cast<long>(table_slot[slot] & 0xffffffffU) - 1;
        if (row_hash[earlier] == h) {
            return earlier;
        }
    }
    table_slot[slot] = std::uint64_t{generation} << 32 | static_cast<std::uint64_t>(row + 1);
    return -1;
}

// A table at most half full; when it grows, the rows before are put in again.
void make_room() {
    if (2 * hashed <= (1L << table_bits) || table_bits == most_table_bits) {
        return;
    }
    ++generation;
    ++table_bits;
    for (long r = 0; r + 1 < hashed; ++r) {
        first_row_of(r);
    }
}

// Whether the row just shown is a row shown before, which ends the run as a loop.
bool loops_at_row() {
    const long row = t - 1;
    if (row >= most_hashed) {
        return false;
    }
    row_hash[row] = row_key();
    hashed = row + 1;
    make_room();
    const long earlier = first_row_of(row);
    if (earlier < 0) {
        return false;
    }
    take(snapshot);
    replay(earlier);
    if (!matches(snapshot)) {
        replay(row); // another configuration of the same hash: back to this one
        return false;
    }
    t = row + 1;
    end_run(Ending::loops, nullptr, nullptr, Refused::nothing, earlier);
    return true;
}

// The step loop, from a loaded configuration to the end of the run.
void start(State initial) {
    if (!begin(initial)) {
        return;
    }
    if (looking_for_loops && loops_at_row()) {
        return;
    }
    long steps = 0;
    while (qp >= 0) {
        if (!step_once()) {
            return;
        }
        if (looking_for_loops && loops_at_row()) {
            return;
        }
        if (++steps == max_steps && qp >= 0) {
            end_run(Ending::budget_spent, nullptr, nullptr);
            return;
        }
    }
    end_run(Ending::normal, nullptr, nullptr);
}

} // namespace

// ---- Runs -----------------------------------------------------------------

void observe_outside_runs(Observer& seen) { outside_runs = &seen; }

End run(const Run& given, Observer& seen) {
    clear_configuration();
    rules = given.rules;
    given_run = &given;
    observer = &seen;
    max_steps = given.max_steps;
    looking_for_loops = rules->whole_configuration && given.load != nullptr;
    ++generation;
    table_bits = first_table_bits;
    hashed = 0;
    stack_hash = 0;
    if (rules->reset != nullptr) {
        rules->reset(rules->self);
    }
    if (given.load != nullptr) {
        given.load(given.context);
    }
    if (!ended) {
        start(rules->initial);
    }
    observer = nullptr;
    rules = nullptr;
    return end_of_run;
}

End run_loaded(const Rules& linked, Observer& seen) {
    rules = &linked;
    std::fill(std::begin(numbered), std::end(numbered), nullptr);
    observer = &seen;
    max_steps = 0;
    looking_for_loops = false;
    ended = false;
    start(linked.initial);
    observer = nullptr;
    return end_of_run;
}

// ---- Loading -------------------------------------------------------------

void init_stack_automaton() {
    if (ended) {
        return;
    }
    if (SP < stack_capacity) {
        Stack[SP] = Bottom_of_stack;
        ++SP;
        Stack[SP] = nullptr;
        stack_used = std::max(stack_used, SP);
    }
    Input[0] = Begin_input;
    Input[1] = nullptr;
    input_length = 1;
    input_used = std::max(input_used, 1);
    stack_automaton_inited = 1;
}

void add_to_input(Symbol s) {
    if (ended) {
        return;
    }
    if (stack_automaton_inited == 0) {
        return fatal(Refused::not_initialized, "2SA not initialized", nullptr);
    }
    if (t != 0) {
        return fatal(Refused::loading_closed, "non-initial add_to_input(\"%s\")", s);
    }
    if (input_length == input_capacity) {
        return fatal(Refused::input_full, "input buffer overflow while adding %s", s);
    }
    Input[input_length] = s;
    ++input_length;
    Input[input_length] = nullptr;
    input_used = std::max(input_used, input_length);
}

void add_to_stack(Symbol s) {
    if (ended) {
        return;
    }
    if (stack_automaton_inited == 0) {
        return fatal(Refused::not_initialized, "2SA not initialized", nullptr);
    }
    if (t != 0) {
        return fatal(Refused::loading_closed, "non-initial add_to_stack(\"%s\")", s);
    }
    if (SP == stack_capacity) {
        return fatal(Refused::stack_full, "stack overflow while adding %s", s);
    }
    Stack[SP] = s;
    Stack[SP + 1] = nullptr;
    ++SP;
    stack_used = std::max(stack_used, SP);
}

// ---- Control ---------------------------------------------------------------

void go_to(State next) {
    if (control_may_change()) {
        q[qp] = next;
    }
}

void call_sub(State sub, State return_to) {
    if (!control_may_change()) {
        return;
    }
    q[qp] = return_to;
    ++qp;
    if (qp == control_depth) {
        return fatal(Refused::call_too_deep, "static call depth exceeded", nullptr);
    }
    q[qp] = sub;
}

void end_sub() {
    if (control_may_change()) {
        q[qp] = nullptr;
        --qp;
    }
}

void OK() {
    if (!ended) {
        end_run(Ending::ok, nullptr, nullptr);
    }
}

void KO() {
    if (!ended) {
        end_run(Ending::ko, o_fmt, o_op);
    }
}

void rule_applies(int rule) {
    if (!ended) {
        step_rule = rule;
    }
}

void output(const char* format, const char* operand) {
    if (!ended) {
        o_fmt = format;
        o_op = operand;
    }
}

// ---- Heads and stack rewriting ---------------------------------------------

int IP_at(Symbol s) {
    if (ended) {
        return 0;
    }
    if (Input[IP] == nullptr) {
        fatal(Refused::input_read_past_end, "examining input beyond its end", nullptr);
        return 0;
    }
    return Input[IP] == s ? 1 : 0;
}

void IP_left() {
    if (ended) {
        return;
    }
    if (IP <= 0) {
        return fatal(Refused::input_head_before_start, "moving IP beyond start of input", nullptr);
    }
    if (IP != c_IP) {
        return fatal(Refused::second_input_move, "multiple IP_left()", nullptr);
    }
    --IP;
}

void IP_right() {
    if (ended) {
        return;
    }
    if (Input[IP] == nullptr) {
        return fatal(Refused::input_head_past_end, "moving IP beyond end of input", nullptr);
    }
    if (IP != c_IP) {
        return fatal(Refused::second_input_move, "multiple IP_right()", nullptr);
    }
    ++IP;
}

int SP_at(Symbol s) {
    if (ended) {
        return 0;
    }
    if (SP == 0) {
        fatal(Refused::stack_read_below_bottom, "examining the stack beyond its bottom", nullptr);
        return 0;
    }
    return Stack[SP - 1] == s ? 1 : 0;
}

void SP_left() {
    if (ended) {
        return;
    }
    if (Stack_has_changed() != 0) {
        return fatal(Refused::second_stack_action, "multiple stack action", nullptr);
    }
    if (SP <= 1) {
        return fatal(Refused::stack_head_on_bottom, "attempt to pop %s", Bottom_of_stack);
    }
    --SP;
}

void SP_right() {
    if (ended) {
        return;
    }
    if (Stack_has_changed() != 0) {
        return fatal(Refused::second_stack_action, "multiple stack action", nullptr);
    }
    if (Stack[SP] == nullptr) {
        return fatal(Refused::stack_head_on_top, "moving SP beyond top of Stack", nullptr);
    }
    ++SP;
}

void replace(Symbol x, const Symbol* seq) {
    if (ended) {
        return;
    }
    if (Stack_has_changed() != 0) {
        return fatal(Refused::second_stack_action, "multipl stack action", nullptr);
    }
    if (at_TOS() == 0) {
        return fatal(Refused::replace_below_top, "replace() not at TOS", nullptr);
    }
    if (x != nullptr) {
        // The bottom marker may only give way to a sequence that restores it.
        if (Stack[SP - 1] == Bottom_of_stack && (seq == nullptr || seq[0] != Bottom_of_stack)) {
            return fatal(Refused::replace_of_bottom, "attempt to replace %s", Bottom_of_stack);
        }
        if (Stack[SP - 1] != x) {
            return fatal(Refused::pop_of_other_symbol, "symbol %s not on TOS in replace()", x);
        }
        --SP;
        Stack[SP] = nullptr;
        lowest_written = std::min(lowest_written, SP);
    }
    if (seq != nullptr) {
        for (const Symbol* s = seq; *s != nullptr; ++s) {
            if (SP == stack_capacity) {
                return fatal(Refused::push_past_capacity, "stack overflow while pushing %s", *s);
            }
            Stack[SP] = *s;
            lowest_written = std::min(lowest_written, SP);
            ++SP;
            stack_used = std::max(stack_used, SP);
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

namespace {

std::size_t mark_of(Symbol s) {
    // The top bits of the address times 2^64 / phi spread neighbouring addresses.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(s) * 0x9E3779B97F4A7C15ULL) >>
                                    (64 - mark_bits));
}

// Marks set[k]; false when a slot before it holds the same member.
bool takes(const Symbol* set, int k) {
    unsigned& mark = walk_marks[mark_of(set[k])];
    if (mark == walk_number) {
        for (int i = 0; i < k; ++i) {
            if (set[i] == set[k]) {
                return false;
            }
        }
    }
    mark = walk_number;
    return true;
}

} // namespace

// The member after the first slot that holds x. A walk hands back the member it was
// given last, and while that member's slot is the first that holds it, the search
// goes on from there.
Symbol _next_For(Symbol x, const Symbol* set) {
    if (ended) {
        return nullptr;
    }
    int at = 0;
    // A walk that starts at set[0] again starts afresh: the set may hold others now.
    if (set == walked_set && set[walked_at] == x && set[0] != x) {
        at = walked_at;
    } else {
        while (set[at] != nullptr && set[at] != x) {
            ++at;
        }
        if (set[at] == nullptr) {
            walked_set = nullptr;
            return nullptr;
        }
        // A walk from here on: the slots searched are its own.
        ++walk_number;
        for (int i = 0; i <= at; ++i) {
            walk_marks[mark_of(set[i])] = walk_number;
        }
    }
    const Symbol next = set[at + 1];
    if (next != nullptr && takes(set, at + 1)) {
        walked_set = set;
        walked_at = at + 1;
    } else {
        walked_set = nullptr;
    }
    return next;
}

} // namespace stack_aut

// Rule files: a rule file read into a value, with the limits of what one may hold.
#pragma once

#include "runs.h"

#include <cstddef>
#include <string_view>

namespace rule_files {

using stack_aut::State;
using stack_aut::Symbol;

// What a rule file may hold. Each is checked as the file is read; a file beyond one is
// refused with the limit named.
constexpr std::size_t max_file_bytes = 256 * 1024;
constexpr int max_line_words = 1024;              // names, texts and signs on one line
constexpr std::size_t max_name_bytes = 64;        // a name, and a symbol's text
constexpr std::size_t max_text_bytes = 64 * 1024; // the texts of symbols, outputs, names kept
constexpr int max_symbols = 512;                  // the engine's three markers not counted
constexpr int max_sets = 64;
constexpr int max_members = 2048; // over all sets
constexpr int max_registers = 16;
constexpr int max_states = 256;
constexpr int max_rules = 2048;                   // over all states
constexpr int max_conditions = 8;                 // in one rule
constexpr int max_actions = 8;                    // in one rule, its control action included
constexpr int max_all_conditions = 4 * max_rules; // over all rules
constexpr int max_all_actions = 4 * max_rules;    // over all rules
// The built-in input leaves the tape room for its two markers, the stack for Z_0, so that
// what --check passes also runs.
constexpr int max_input = stack_aut::input_capacity - 2; // symbols of the built-in input
constexpr int max_stack = stack_aut::stack_capacity - 1; // symbols of the built-in stack
constexpr int max_problems = 50;                         // reported; reading stops there

// What an action or a test names: a symbol (or an output's operand text), the member a
// quantified rule is at, a register's value, or nothing.
struct Operand {
    enum Kind : unsigned char { nothing, fixed, member, reg } kind = nothing; // fixed: `symbol`
    unsigned char reg_index = 0;
    Symbol symbol = nullptr;
};

// A test: IP_at or SP_at of an operand, or a register compared with one.
struct Condition {
    enum Test : unsigned char { IP, SP, reg } test = IP;
    bool negated = false;
    unsigned char reg_index = 0;
    Operand what;
};

struct Action {
    enum Op : unsigned char {
        IP_left,
        IP_right,
        SP_left,
        SP_right,
        replace,  // replace(popped, seq): `pushed` symbols, none for a pop
        output,   // output(format, what)
        set,      // a register := what
        go_to,    // go_to(state[to])
        call_sub, // call_sub(state[to], state[back])
        end_sub,
        ok, // go_to(OK)
        ko, // go_to(KO)
    } op = IP_left;
    unsigned char reg_index = 0;
    unsigned char pushed = 0;
    short to = 0, back = 0;
    const char* format = nullptr;
    Operand what, popped, push[2];
};

// One row of a state's rule table: its tests and actions, which lie in the program's
// pools, so that a file uses only the room its rules take. `set` i + 1: quantified over
// set i; 0: not.
struct Rule {
    short set = 0;
    unsigned char conditions = 0, actions = 0;
    int first_condition = 0, first_action = 0;
    // Where it stands: its line, the column of its first word, and the line as written.
    int line = 0, column = 0;
    std::string_view text;
};

struct State_rules {
    const char* name = nullptr;
    int first = 0, count = 0; // its rules in Rule_file::rule
    int line = 0, column = 0; // of its name on its state line
    std::string_view text;    // its state line as written
};

// A rule file as read, ready to run; fixed in size, owned by the caller.
struct Rule_file {
    const char* name = nullptr;              // the automaton's name
    const char* purpose = nullptr;           // its one line of description, or null
    Symbol vocabulary[max_symbols + 1] = {}; // every symbol declared, in order, null-ended
    int symbols = 0;
    Symbol alphabet[max_symbols + 1] = {}; // what an input is written with, null-ended
    // The character each symbol is typed with in a word (vocabulary's order), 0: its text
    // when that is one character; and each alphabet symbol's, 0: none.
    char typed[max_symbols] = {};
    char alphabet_key[max_symbols + 1] = {};
    bool has_alphabet = false;
    // Each set's members, null-ended, one after the other; set i starts at set_first[i].
    Symbol members[max_members + max_sets] = {};
    int set_first[max_sets] = {};
    int sets = 0;
    const char* register_name[max_registers] = {};
    int registers = 0;
    Symbol input[max_input + 1] = {}; // null-ended; has_input: given by the file
    bool has_input = false;
    Symbol stack[max_stack + 1] = {};
    bool has_stack = false;
    State_rules state[max_states];
    int states = 0;
    Rule rule[max_rules];
    int rules = 0;
    Condition condition[max_all_conditions + max_conditions]; // room for one rule more
    int conditions = 0;
    Action action[max_all_actions + max_actions];
    int actions = 0;
    // The names of the states and their rule functions, null-ended, as the engine takes them.
    const char* state_names[max_states + 1] = {};
    State state_table[max_states + 1] = {};
    stack_aut::Rules as_rules;
    char text[max_text_bytes] = {}; // every text above points in here
    std::size_t text_used = 0;
    char file[max_file_bytes + 1] = {}; // the file's bytes, as read
};

} // namespace rule_files

// Two-stack automaton engine: the whole interface for rule programs.
#pragma once

namespace stack_aut {

// A symbol is identified by its address; its text is only ever printed.
using Symbol = const char*;
// A state is a rule function, identified by its address.
using State = void (*)();

// The capacities of the configuration.
constexpr int input_capacity = 100;  // input symbols, the markers included
constexpr int stack_capacity = 1000; // stack symbols, Z_0 included
constexpr int control_depth = 2;     // the main level and one level of subroutine

// How a run ends the process.
constexpr int exit_ok = 0;             // a normal end, or OK
constexpr int exit_ko = 1;             // KO: an error in the input
constexpr int exit_compiler_error = 2; // a broken rule of the discipline, a capacity exhausted
constexpr int exit_write_error = 3;    // the trace could not be written whole
constexpr int exit_budget_spent = 4;   // the run did not end within its step budget
constexpr int exit_loops = 5;          // the run came back to a configuration: it loops

extern const Symbol Bottom_of_stack; // "Z_0", slot 0 of the stack
extern const Symbol Begin_input;     // "\cent", slot 0 of a fresh input tape
extern const Symbol End_input;       // "\$", appended when the run starts

// An operation that is refused, or a capacity exhausted, ends the run but not the rule
// function: its tests then answer 0 and its operations do nothing (runs.h says what
// that asks of a rule function).

// Loading, before the run.
void init_stack_automaton();
void add_to_input(Symbol s);
void add_to_stack(Symbol s);

// The run and its control.
void start_stack_automaton(State initial);
void go_to(State next);
void call_sub(State sub, State return_to);
void end_sub();
void OK();
void KO();

// Names the rule about to act, by the rule program's own number from 1, so that the row
// of the step and a refusal can say which rule it was; a program may name none.
void rule_applies(int rule);

// The output of the current step; a format holds at most one "%s".
void output(const char* format, const char* operand);

// Heads and stack rewriting.
int IP_at(Symbol s);
void IP_left();
void IP_right();
int SP_at(Symbol s);
void SP_left();
void SP_right();
void replace(Symbol x, const Symbol* seq);
const Symbol* string1(Symbol a);
const Symbol* string2(Symbol a, Symbol b);
// The member after the first slot of the null-terminated `set` that holds x; null when
// none does. A walk `for (x = set[0]; x != nullptr; x = _next_For(x, set))` goes on from
// the member it gave last instead of searching from the start, which assumes that the
// members of a set stay as they are while it is walked (a walk that starts at set[0]
// again forgets them). The answers are the search's, for a set that holds a member
// twice as well.
Symbol _next_For(Symbol x, const Symbol* set);

// Supplied by a rule program that is linked in by these names (start_stack_automaton
// runs it); a rule program described by a value (runs.h) supplies them in the value.
extern const State state[];   // its states, null-terminated; numbered from 1
int user_state_has_changed(); // compares with its own copy, then refreshes it
void print_user_state();      // writes the user state to standard output

} // namespace stack_aut

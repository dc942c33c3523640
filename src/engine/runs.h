// Runs as values: a rule program described by a value, run from loading to end in process.
#pragma once

#include "stack_aut.h"

#include <cstddef>
#include <string_view>

namespace stack_aut {

// Where a rule a program names (rule_applies) stands in its text: the line and column of
// its first word (from 1) and the rule as written; line 0 when its text is not known.
struct Rule_source {
    int line = 0;
    int column = 0;
    std::string_view text;
};

// A rule program as a value, so that one process can hold several and run them in turn.
struct Rules {
    const char* name = nullptr;               // "assignment", for messages
    const State* state = nullptr;             // its states, null-terminated; numbered from 1
    const char* const* state_names = nullptr; // the names of `state`, in its order, or null
    State initial = nullptr;                  // where a run starts
    const void* self = nullptr;               // the rule program's own, handed to reset
    // Before every run: the user state as at the start, and whatever else the rules
    // need to run (an interpreter: the program it is to interpret); null: nothing.
    void (*reset)(const void* self) = nullptr;
    int (*user_state_has_changed)() = nullptr; // as the link-time hook; null: never changes
    const char* (*user_state)() = nullptr;     // its text, inside LaTeX math; null: none
    // Where rule number `rule` (rule_applies) stands; null: the program names no rules.
    Rule_source (*rule_source)(const void* self, int rule) = nullptr;
    // The user state cannot be set back, so every run needs a process of its own (the
    // rule programs linked in by name, whose hooks know nothing of runs).
    bool one_run_per_process = false;
    // The whole configuration is the engine's and the user state that user_state_bytes
    // writes (the copy user_state_has_changed keeps included), and reset sets it back:
    // then a run that comes back to a configuration it had loops forever, and ends
    // there. user_state_bytes writes at most `room` bytes and returns how many; null:
    // no user state.
    bool whole_configuration = false;
    std::size_t (*user_state_bytes)(char* into, std::size_t room) = nullptr;
};

// A control-stack entry as a step shows it: a state's number from 1, -1 for a state
// outside the table, or one of these.
constexpr int entry_OK = -2;
constexpr int entry_KO = -3;

// One configuration, as the row of its step shows it. Everything points into the
// engine's storage and lasts until the observer returns.
struct Step {
    long t;                     // the row's number
    int control[control_depth]; // entries 0 up, the current one last
    int entries;                // how many: 0 after the main level was left
    const char* user;           // the user state's text, "" when none
    const Symbol* stack;        // bottom first, `height` symbols
    int height;
    int SP;              // the symbol under the stack head is stack[SP - 1]
    int stack_from;      // slots below this one hold what the row before showed
    const Symbol* input; // the tape, `length` symbols
    int length;
    int IP;                     // the slot under the input head; `length` when past its end
    bool cut_before, cut_after; // "... " at that end: no marker there
    const char* output;         // the step's output format, or null
    const char* operand;        // its operand, or null
    int rule;                   // the rule that made the step (rule_applies); 0: none named
};

// How a run ended.
enum class Ending { normal, ok, ko, compiler_error, budget_spent, loops };

// What a refusal that ended a run refused, for a program that says why in its own words.
enum class Refused : unsigned char {
    nothing,                 // no refusal ended the run
    not_initialized,         // loading before init_stack_automaton
    loading_closed,          // add_to_input or add_to_stack once the run has started
    input_full,              // more input than the tape holds
    stack_full,              // more loaded symbols than the stack holds
    second_control_change,   // a second change of the control state in one step
    call_too_deep,           // call_sub from a subroutine
    input_read_past_end,     // IP_at past the end marker
    input_head_before_start, // IP_left on the first slot
    input_head_past_end,     // IP_right past the end marker
    second_input_move,       // a second move of the input head in one step
    stack_read_below_bottom, // SP_at with no stack
    second_stack_action,     // a second stack action in one step
    stack_head_on_bottom,    // SP_left on Z_0: there is nothing below it
    stack_head_on_top,       // SP_right on the top symbol
    replace_below_top,       // a pop or push with the stack head below the top
    replace_of_bottom,       // Z_0 replaced by a sequence that does not restore it
    pop_of_other_symbol,     // a pop of a symbol that is not on top
    push_past_capacity,      // a push onto a full stack
    no_rule,                 // a step in which nothing changed
};

struct End {
    Ending how;
    // ko: the output KO shows; compiler_error: the message (format and operand).
    const char* format;
    const char* operand;
    long steps; // steps made: the last row's number
    // Where a refusal met the run: what it refused, the rule acting then (rule_applies;
    // 0: none named, and for no_rule: no rule applied), the current state's number (as
    // a Step's entry), the symbols under both heads (null past an end) and how many
    // symbols stand above the one under the stack head.
    Refused refused;
    int rule;
    int state;
    Symbol under_input;
    Symbol under_stack;
    int above_stack_head;
    // loops: the row that the last one (`steps`) repeats.
    long loop_from;
};

// The exit status a run's end has in every program.
constexpr int status_of(Ending how) {
    switch (how) {
    case Ending::normal:
    case Ending::ok:
        return exit_ok;
    case Ending::ko:
        return exit_ko;
    case Ending::compiler_error:
        return exit_compiler_error;
    case Ending::budget_spent:
        return exit_budget_spent;
    case Ending::loops:
        return exit_loops;
    }
    return exit_compiler_error;
}

// What a run hands its configurations to: every row in order, then how it ended.
class Observer {
  public:
    virtual void step(const Step& step) = 0;
    virtual void end(const End& end) = 0;

  protected:
    ~Observer() = default;
};

// What a run is given. `load` does what a program's entry does before the run starts
// (init_stack_automaton, add_to_input, add_to_stack), with `context` its own.
struct Run {
    const Rules* rules;
    void (*load)(const void* context);
    const void* context = nullptr;
    long max_steps = 0; // a budget: the run ends after this many steps; 0: none
};

/*
 * Runs the rule program in this process from loading to its end and returns how it
 * ended; the next run starts afresh, with nothing left of this one. Not reentrant.
 *
 * A run that ends inside a rule function (a refused operation, an exhausted capacity)
 * does not leave the function: from then on every test answers 0, _next_For ends every
 * walk and every operation does nothing, and the step ends when the function returns.
 * So a rule function must return once its tests answer 0: it may loop only over the
 * walks of _next_For or while a test answers 1, as every rule written as a rule table
 * does, and it must not count on an operation having happened.
 */
End run(const Run& run, Observer& observer);

// Who sees the row and the end of a refusal met outside any run, by a program that loads
// the automaton itself before start_stack_automaton; the process then ends, with the
// status of the end unless the observer ends it first.
void observe_outside_runs(Observer& observer);

// The run of a configuration its program loaded itself, outside any run, as
// start_stack_automaton does: it goes on from where the loading left the engine.
End run_loaded(const Rules& rules, Observer& observer);

} // namespace stack_aut

// Runs as values: a rule program described by a value, run from loading to end in process.
#pragma once

#include "stack_aut.h"

namespace stack_aut {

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
    // The user state cannot be set back, so every run needs a process of its own (the
    // rule programs linked in by name, whose hooks know nothing of runs).
    bool one_run_per_process = false;
};

// A control-stack entry as a step shows it: a state's number from 1, -1 for a state
// outside the table, or one of these.
constexpr int entry_OK = -2;
constexpr int entry_KO = -3;

// One configuration, as the row of its step shows it. Everything points into the
// engine's storage and lasts until the observer returns.
struct Step {
    int t;                      // the row's number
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
};

// How a run ended.
enum class Ending { normal, ok, ko, compiler_error, budget_spent };

struct End {
    Ending how;
    // ko: the output KO shows; compiler_error: the message (format and operand).
    const char* format;
    const char* operand;
    long steps; // steps made: the last row's number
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

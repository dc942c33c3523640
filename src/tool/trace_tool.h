// Trace tool: what a rule program tells about itself, how texts are read, and the exit statuses.
#pragma once

#include "runs.h"
#include "text.h"

#include <cstddef>

namespace trace_driver {

using stack_aut::State;
using stack_aut::Symbol;

// Why a text written as people write it cannot be read: what is wrong, the piece of
// the text it concerns (none when `length` is 0) and the 1-based column of the problem.
struct Refusal {
    const char* problem; // for instance "unknown type"
    const char* text;
    std::size_t length;
    std::size_t column;
};

// Reads `length` bytes of `text` written as people write it and hands its symbols to
// `emit` in order. Returns false and fills `refusal` when the text cannot be read; the
// symbols emitted until then are to be thrown away.
using Reader = bool (*)(const char* text, std::size_t length, void (*emit)(Symbol),
                        Refusal& refusal);

// An option that takes the input or the stack as people write it, for instance
// {"--statement", "TEXT", "the statement as written, such as \"XY := JK\"", read_statement}.
struct Form {
    const char* option = nullptr;
    const char* argument = nullptr;
    const char* help = nullptr;
    Reader read = nullptr; // null: the program has no such option
};

// What a rule program tells about itself, once.
struct Program {
    const char* name = nullptr;    // "assignment-trace", in --help, --version and every message
    const char* version = nullptr; // "1.0.0"
    const char* purpose = "";      // one line for --help
    const Symbol* vocabulary = nullptr;       // what a token may name, null-terminated
    bool markers_as_tokens = false;           // whether a token may name Z_0, \cent and \$
    const char* const* state_names = nullptr; // the names of `state`, in its order
    const Symbol* input = nullptr;            // the built-in input, null-terminated; null: none
    const Symbol* stack = nullptr; // the built-in stack above Z_0, bottom first; null: none
    State initial = nullptr;
    bool takes_stack_tokens = false; // whether --stack is offered
    Form input_form = {};            // an input as people write it; also what --batch reads
    Form stack_form = {};            // the stack as people write it
    // The rule program as a value; null: the one linked in by name (`state` and the
    // hooks), with `initial` and `state_names` above.
    const stack_aut::Rules* rules = nullptr;
    // The symbols an input is made of, what --against builds its words from, in order;
    // null: the vocabulary.
    const Symbol* alphabet = nullptr;
    // The alphabet as the characters that type its symbols, for the words the report of
    // --against names; null: as their texts.
    const Symbol* typed_alphabet = nullptr;
    // How the report of --against names the program, a rule file's path; null: `name`.
    const char* report_name = nullptr;
    // Says on standard error, after the engine's own message, where and why in the
    // program's own terms a refusal ended a run (a rule file: at the rule's line); null:
    // the engine's message alone.
    void (*explain)(const stack_aut::End& end) = nullptr;
    // The same said after "; " in a batch line's detail (rule_files::locate_in); null:
    // the engine's message alone.
    void (*locate)(const stack_aut::End& end, text::Text<2048>& detail) = nullptr;
};

// The exit statuses of the trace tools beyond a run's own (stack_aut.h).
constexpr int exit_usage = 64;      // a command line that cannot be followed
constexpr int exit_data = 65;       // an input that cannot be read
constexpr int exit_no_input = 66;   // a file that cannot be read
constexpr int exit_no_process = 71; // no process or pipe to be had

// The step budget of every run, so that one that never ends neither floods its output
// nor holds up the others; --max-steps sets another, 0 none.
constexpr long default_budget = 1000000;

} // namespace trace_driver

// Rule programs linked in by name: the state table and hooks they define, run by
// start_stack_automaton.
//
// Only a program that calls start_stack_automaton or linked_rules brings this file in,
// so a program that holds its rule programs as values need not define `state` and the
// two hooks.
#include "linked.h"

#include "latex_rows.h"
#include "write_limits.h"

#include <cstdio>
#include <cstdlib>

namespace stack_aut {

namespace {

// The user state as print_user_state writes it: standard output is swapped, for the
// call, for a stream into this buffer. What does not fit is left out.
char user_text[1 << 16];
std::size_t user_length;

ssize_t take_user_text(void*, const char* bytes, std::size_t length) {
    const std::size_t room = sizeof user_text - 1 - user_length;
    const std::size_t n = length < room ? length : room;
    for (std::size_t i = 0; i < n; ++i) {
        user_text[user_length + i] = bytes[i];
    }
    user_length += n;
    return static_cast<ssize_t>(length);
}

// fopencookie takes its stream from the heap: one allocation, once per process. It
// holds nothing back, so a row whose user state writes nothing costs no flush.
std::FILE* open_user_text() {
    std::FILE* stream = fopencookie(nullptr, "w", {nullptr, take_user_text, nullptr, nullptr});
    if (stream != nullptr) {
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    return stream;
}

const char* printed_user_state() {
    static std::FILE* into_text = open_user_text();
    user_length = 0;
    if (into_text != nullptr) {
        std::FILE* const out = stdout;
        stdout = into_text;
        print_user_state();
        stdout = out;
    }
    user_text[user_length] = '\0';
    return user_text;
}

Rules linked;

latex_rows::Printer printer;

// A refusal outside a run, while the program loads the automaton, is printed as a run's
// end is and ends the process.
class Outside_runs final : public Observer {
  public:
    void step(const Step& step) override { printer.step(step); }
    void end(const End& end) override {
        printer.end(end);
        std::exit(printer.finish());
    }
};
Outside_runs outside_runs;

// Every program that loads the automaton itself brings this file in, through
// start_stack_automaton.
const bool observed = (observe_outside_runs(outside_runs), true);

} // namespace

const Rules& linked_rules(State initial, const char* const* state_names) {
    linked.state = state;
    linked.state_names = state_names;
    linked.initial = initial;
    linked.user_state_has_changed = user_state_has_changed;
    linked.user_state = printed_user_state;
    linked.one_run_per_process = true;
    return linked;
}

void start_stack_automaton(State initial) {
    write_past_limits_as_errors();
    const End end = run_loaded(linked_rules(initial, nullptr), printer);
    const int status = printer.finish();
    if (end.how != Ending::normal || status != exit_ok) {
        std::exit(status);
    }
}

} // namespace stack_aut

// A rule program that breaks the step discipline, traced through the driver like any other.
#include "trace_driver.h"

using namespace stack_aut;

namespace {

const char x[] = "x";
const Symbol letters[] = {x, nullptr};
const Symbol word[] = {x, x, nullptr};
const char* const state_names[] = {"skip_twice_1", nullptr};

// Two moves of the input head in one step: the engine allows one.
void skip_twice_1() {
    if (IP_at(Begin_input) != 0) {
        IP_right();
        IP_right();
        go_to(OK);
        return;
    }
}

} // namespace

namespace stack_aut {
const State state[] = {skip_twice_1, nullptr};
int user_state_has_changed() { return 0; }
void print_user_state() {}
} // namespace stack_aut

int main(int argc, char** argv) {
    const trace_driver::Program program{
        .name = "discipline-trace",
        .version = "0.1.0",
        .purpose = "Breaks the step discipline in its first step.",
        .vocabulary = letters,
        .state_names = state_names,
        .input = word,
        .initial = skip_twice_1,
    };
    return trace_driver::main(program, argc, argv);
}

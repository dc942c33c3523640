// Trace driver for a rule program linked in by name: its state table and hooks as a value.
#include "linked.h"
#include "trace_driver.h"

namespace trace_driver {

int main(const Program& program, int argc, char** argv) {
    if (program.rules != nullptr) {
        return run_command_line(program, argc, argv);
    }
    Program linked = program;
    linked.rules = &stack_aut::linked_rules(program.initial, program.state_names);
    return run_command_line(linked, argc, argv);
}

} // namespace trace_driver

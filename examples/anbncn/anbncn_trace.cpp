// Traces the a^n b^n c^n automaton on a word of one's own.
#include "anbncn_tool.h"
#include "trace_driver.h"

int main(int argc, char** argv) {
    return trace_driver::run_command_line(anbncn_tool::description, argc, argv);
}

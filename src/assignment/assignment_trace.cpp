// Traces the assignment compiler on a statement and declarations of one's own.
#include "assignment_tool.h"
#include "trace_driver.h"

int main(int argc, char** argv) {
    return trace_driver::run_command_line(assignment_tool::description, argc, argv);
}

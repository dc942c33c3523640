// Traces the assignment compiler on a statement and declarations of one's own.
#include "assignment_readers.h"
#include "assignment_rules.h"
#include "stack_aut_version.h"
#include "trace_driver.h"

int main(int argc, char** argv) {
    using namespace assignment_rules;
    const trace_driver::Program program{
        .name = "assignment-trace",
        .version = stack_aut::version,
        .purpose = "Prints the trace of the two-stack automaton that compiles one assignment.",
        .vocabulary = vocabulary,
        .markers_as_tokens = true,
        .input = statement,
        .stack = declarations,
        .takes_stack_tokens = true,
        .input_form = {"--statement", "TEXT", "the statement as written, such as \"XY := JK\"",
                       assignment_readers::read_statement},
        .stack_form = {"--declare", "TEXT",
                       "the declarations as written, such as \"real XY; integer JK\"",
                       assignment_readers::read_declarations},
        .rules = &rules,
    };
    return trace_driver::run_command_line(program, argc, argv);
}

// The assignment-trace tool's description, from the compiler's rules and readers and the project's
// version.
#include "assignment_tool.h"

#include "assignment_readers.h"
#include "assignment_rules.h"
#include "stack_aut_version.h"

namespace assignment_tool {

// Ties the assignment compiler to the generic trace driver as one constant record: the rules, the
// built-in statement and declarations, and the two readers for text given with --statement and
// --declare. constinit demands that each value be known at compile time, so the record is complete
// before any start-up code can read it.
constinit const trace_driver::Program description{
    .name = "assignment-trace",
    .version = stack_aut::version,
    .purpose = "Prints the trace of the two-stack automaton that compiles one assignment.",
    .vocabulary = assignment_rules::vocabulary,
    .markers_as_tokens = true,
    .input = assignment_rules::statement,
    .stack = assignment_rules::declarations,
    .takes_stack_tokens = true,
    .input_form = {"--statement", "TEXT", "the statement as written, such as \"XY := JK\"",
                   assignment_readers::read_statement},
    .stack_form = {"--declare", "TEXT",
                   "the declarations as written, such as \"real XY; integer JK\"",
                   assignment_readers::read_declarations},
    .rules = &assignment_rules::rules,
};

} // namespace assignment_tool

// The anbncn-trace tool's description, from the automaton's rules and word reader and the project's
// version.
#include "anbncn_tool.h"

#include "anbncn_rules.h"
#include "anbncn_word.h"
#include "stack_aut_version.h"

namespace anbncn_tool {

constinit const trace_driver::Program description{
    .name = "anbncn-trace",
    .version = stack_aut::version,
    .purpose =
        "Prints the trace of a two-stack automaton that accepts exactly a^n b^n c^n, n >= 1.",
    .vocabulary = anbncn_rules::letters,
    .markers_as_tokens = false,
    .input = anbncn_rules::word,
    .stack = nullptr,
    .takes_stack_tokens = false,
    .input_form = {"--word", "TEXT", "the word as written, such as \"aabbcc\"", anbncn_word::read},
    .stack_form = {},
    .rules = &anbncn_rules::rules,
};

} // namespace anbncn_tool

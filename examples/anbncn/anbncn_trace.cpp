// Traces the a^n b^n c^n automaton on a word of one's own.
#include "anbncn_rules.h"
#include "anbncn_word.h"
#include "stack_aut_version.h"
#include "trace_driver.h"

int main(int argc, char** argv) {
    using namespace anbncn_rules;
    const trace_driver::Program program{
        .name = "anbncn-trace",
        .version = stack_aut::version,
        .purpose =
            "Prints the trace of a two-stack automaton that accepts exactly a^n b^n c^n, n >= 1.",
        .vocabulary = letters,
        .markers_as_tokens = false,
        .input = word,
        .stack = nullptr,
        .takes_stack_tokens = false,
        .input_form = {"--word", "TEXT", "the word as written, such as \"aabbcc\"",
                       anbncn_word::read},
        .stack_form = {},
        .rules = &rules,
    };
    return trace_driver::run_command_line(program, argc, argv);
}

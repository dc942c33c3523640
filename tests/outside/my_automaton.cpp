// A program entry of its own for the a^n b^n c^n rules: load the word and start the run.
#include "anbncn_1x.h"

#include <stack_aut.h>

int main() {
    stack_aut::init_stack_automaton();
    for (const stack_aut::Symbol* s = anbncn_rules::word; *s != nullptr; ++s) {
        stack_aut::add_to_input(*s);
    }
    stack_aut::start_stack_automaton(anbncn_rules::word_1);
    return 0;
}

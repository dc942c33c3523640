// The demonstration run: compiles the built-in assignment and prints its trace.
#include "assignment_rules.h"

int main() {
    stack_aut::init_stack_automaton();
    assignment_rules::load_input();
    assignment_rules::load_stack();
    stack_aut::start_stack_automaton(assignment_rules::assignment_1);
    return 0;
}

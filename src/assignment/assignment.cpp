// The demonstration run: compiles the built-in assignment and prints its trace.
#include "assignment_rules.h"
#include "latex_rows.h"

int main() {
    latex_rows::Printer printer;
    stack_aut::run({.rules = &assignment_rules::rules, .load = assignment_rules::load}, printer);
    return printer.finish();
}

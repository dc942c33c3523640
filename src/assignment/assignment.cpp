// The demonstration run: compiles the built-in assignment and prints its trace.
#include "assignment_rules.h"
#include "latex_rows.h"
#include "write_limits.h"

int main() {
    stack_aut::write_past_limits_as_errors();
    latex_rows::Printer printer;
    stack_aut::run({.rules = &assignment_rules::rules, .load = assignment_rules::load}, printer);
    return printer.finish();
}

// Fuzz target: the reader of rule files on arbitrary bytes, and a short run of what it accepts.
#include "interpreter.h"
#include "reader.h"

#include <cstdint>
#include <cstdio>

namespace {

rule_files::Rule_file program;
std::FILE* nowhere = std::fopen("/dev/null", "w");

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

class Discard final : public stack_aut::Observer {
  public:
    void step(const stack_aut::Step&) override {}
    void end(const stack_aut::End&) override {}
};

void load(const void*) {
    stack_aut::init_stack_automaton();
    for (const stack_aut::Symbol* s = program.input; *s != nullptr; ++s) {
        stack_aut::add_to_input(*s);
    }
    for (const stack_aut::Symbol* s = program.stack; *s != nullptr; ++s) {
        stack_aut::add_to_stack(*s);
    }
}

} // namespace

// The same bytes read twice say the same; a file read without error has its states ready
// for the engine, and its run ends within its budget.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > rule_files::max_file_bytes) {
        return 0;
    }
    const char* bytes = reinterpret_cast<const char*>(data);
    const rule_files::Report first = rule_files::read("fuzz.2sa", bytes, size, program, nowhere);
    const rule_files::Report again = rule_files::read("fuzz.2sa", bytes, size, program, nullptr);
    check(first.errors == again.errors && first.warnings == again.warnings);
    check(first.errors <= rule_files::max_problems);
    if (first.errors > 0) {
        return 0;
    }
    check(program.name != nullptr && program.states >= 1);
    check(program.as_rules.state == program.state_table && program.as_rules.initial != nullptr);
    rule_files::select(program);
    Discard discard;
    const stack_aut::End end =
        stack_aut::run(stack_aut::Run{&program.as_rules, load, nullptr, 200}, discard);
    check(end.steps <= 200);
    return 0;
}

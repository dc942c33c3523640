// Microbenchmark of the engine's step at one stack height, next to printing its row alone.
#include "runs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace stack_aut;

namespace {

// Symbols with the texts of a stack of declarations and of a statement.
const char r_0[] = "R_0", hash[] = "\\#", x[] = "X", y[] = "Y", beta[] = "\\beta";
const char semicolon[] = ";", becomes[] = ":=";
const Symbol declaration[] = {r_0, hash, x, y, beta};
const Symbol statement[] = {semicolon, x, becomes, y, semicolon};

Symbol stacked(int slot) { return slot == 0 ? Bottom_of_stack : declaration[slot % 5]; }

int height;                // symbols on the stack, Z_0 included
benchmark::State* running; // the benchmark whose iterations the steps are
int position;              // SP, as the walk keeps it
bool down = true;

// The rule program's one state. Each step moves the stack head by one symbol,
// down to the bottom and back up to the top, so every step makes a stack
// action and prints the whole stack, as the look-up of a declaration does.
void walk() {
    if (!running->KeepRunning()) {
        end_sub();
        return;
    }
    if (position == 1) {
        down = false;
    } else if (position == height) {
        down = true;
    }
    if (down) {
        SP_left();
        --position;
    } else {
        SP_right();
        ++position;
    }
}

// A row as long as those the walk prints: the floor of what a step costs.
std::string row_like_the_walks() {
    std::string row = "$t_{100000}$ &1 &$$ &$";
    for (int slot = 0; slot < height; ++slot) {
        row += ' ';
        row += stacked(slot);
        if (slot == height / 2) {
            row += "{\\SP}";
        }
    }
    row += "$ &$... {\\IP}; X := Y ; ... $ & \\\\\n";
    return row;
}

void step(benchmark::State& state) {
    // The engine holds one automaton per process, and it runs once.
    static bool ran;
    if (ran) {
        state.SkipWithError("the engine runs once per process");
        return;
    }
    ran = true;
    running = &state;
    init_stack_automaton();
    for (Symbol s : statement) {
        add_to_input(s);
    }
    for (int slot = 1; slot < height; ++slot) {
        add_to_stack(stacked(slot));
    }
    position = height;
    start_stack_automaton(walk);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(row_like_the_walks().size()));
}

// The same walk run as a value, its rows seen by no one: the engine's part of a step.
class Unseen final : public Observer {
  public:
    void step(const Step&) override {}
    void end(const End&) override {}
};

void load(const void*) {
    init_stack_automaton();
    for (Symbol s : statement) {
        add_to_input(s);
    }
    for (int slot = 1; slot < height; ++slot) {
        add_to_stack(stacked(slot));
    }
    position = height;
    down = true;
}

void unprinted_step(benchmark::State& state) {
    running = &state;
    static constexpr State walking[] = {walk, nullptr};
    Rules rules;
    rules.name = "walk";
    rules.state = walking;
    rules.initial = walk;
    Unseen unseen;
    run(Run{&rules, load}, unseen);
}

// Runs after step, so that it writes through the same stdout buffer.
void print_row(benchmark::State& state) {
    const std::string row = row_like_the_walks();
    for (auto _ : state) {
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(row.size()));
}

constexpr char usage[] = "usage: step_bench [benchmark options] HEIGHT STEPS >/dev/null\n"
                         "Times STEPS steps of the engine with HEIGHT symbols (2 to 1000) on the\n"
                         "stack, then printing a row of the same length alone, then STEPS steps\n"
                         "whose rows no one sees. The trace goes to standard output, the report\n"
                         "to standard error.\n";

} // namespace

const State stack_aut::state[] = {walk, nullptr};

int stack_aut::user_state_has_changed() { return 0; }

void stack_aut::print_user_state() {}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const long steps = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    height = argc == 3 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 0;
    if (height < 2 || height > 1000 || steps < 1) {
        std::fputs(usage, stderr);
        return 64;
    }
    const std::string at = "/height:" + std::to_string(height);
    benchmark::RegisterBenchmark(("step" + at).c_str(), step)
        ->Iterations(steps)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(("print_row" + at).c_str(), print_row)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(("unprinted_step" + at).c_str(), unprinted_step)
        ->Iterations(steps)
        ->Unit(benchmark::kNanosecond);
    // Standard output carries the trace.
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

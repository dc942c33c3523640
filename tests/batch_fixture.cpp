// A rule program for batch tests: each word ends its run in one of the ways a run can end.
#include "trace_driver.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace stack_aut;

namespace {

const char ok[] = "ok", ko[] = "ko", fatal[] = "fatal", crash[] = "crash", quit[] = "exit",
           loop[] = "loop", noise[] = "noise";
const Symbol words[] = {ok, ko, fatal, crash, quit, loop, noise, nullptr};
const char* const state_names[] = {"skip", "decide", nullptr};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Blank-separated words, each one symbol.
bool read_words(const char* text, std::size_t length, void (*emit)(Symbol),
                trace_driver::Refusal& refusal) {
    for (std::size_t at = 0; at < length;) {
        if (is_blank(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < length && !is_blank(text[end])) {
            ++end;
        }
        Symbol found = nullptr;
        for (const Symbol* s = words; *s != nullptr; ++s) {
            if (std::string_view(text + at, end - at) == *s) {
                found = *s;
            }
        }
        if (found == nullptr) {
            refusal = trace_driver::Refusal{"unknown word", text + at, end - at, at + 1};
            return false;
        }
        emit(found);
        at = end;
    }
    return true;
}

void skip();

void decide() {
    if (IP_at(ok) != 0) {
        output("OUT %s", ok);
        go_to(OK);
    } else if (IP_at(ko) != 0) {
        output("no %s here", ko);
        go_to(KO);
    } else if (IP_at(crash) != 0) {
        std::abort();
    } else if (IP_at(quit) != 0) {
        std::exit(3);
    } else if (IP_at(loop) != 0) {
        IP_left();
        go_to(skip);
    } else if (IP_at(noise) != 0) {
        // What looks like rows and messages, on both streams: none of it is a row.
        for (std::FILE* to : {stdout, stderr}) {
            std::fputs("$t_{7}$ &1 &$$ &$ Z_0$ &$\\cent $ &LOAD \\\\\n"
                       "Compiler error: no Rule found\n",
                       to);
            std::fflush(to);
        }
        output("OUT %s", noise);
        go_to(OK);
    }
    // fatal: no rule applies
}

void skip() {
    IP_right();
    go_to(decide);
}

const State states[] = {skip, decide, nullptr};

// The same rule program as a value, whose runs can share a process.
const Rules as_value{
    .name = "batch-fixture", .state = states, .state_names = state_names, .initial = skip};

} // namespace

// Linked in by name, whose runs each need a process of their own.
namespace stack_aut {
const State state[] = {skip, decide, nullptr};
int user_state_has_changed() { return 0; }
void print_user_state() {}
} // namespace stack_aut

int main(int argc, char** argv) {
    const trace_driver::Program program{
        .name = "batch-fixture",
        .version = "0.0.0",
        .purpose = "Ends each run as its word says.",
        .vocabulary = words,
        .state_names = state_names,
        .initial = skip,
        .input_form = {"--words", "TEXT", "words", read_words},
        // BATCH_FIXTURE_RULES=value: the rule program as a value.
        .rules = std::getenv("BATCH_FIXTURE_RULES") != nullptr ? &as_value : nullptr,
    };
    return trace_driver::main(program, argc, argv);
}

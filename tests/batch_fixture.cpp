// A rule program for batch and check tests: each word ends its run as it says, or letters do.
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

// BATCH_FIXTURE_LETTERS: words of the letters # and a, as --word takes them, one character
// a symbol; the first letter decides. "accepting" accepts a word that starts with # and
// rejects the empty word, anything else the other way round; both accept the others.
const char hash[] = "#", a[] = "a";
const Symbol letters[] = {hash, a, nullptr};
bool hash_accepted;

bool read_letters(const char* text, std::size_t length, void (*emit)(Symbol),
                  trace_driver::Refusal& refusal) {
    for (std::size_t at = 0; at < length; ++at) {
        if (is_blank(text[at])) {
            continue;
        }
        const Symbol letter = text[at] == '#' ? hash : text[at] == 'a' ? a : nullptr;
        if (letter == nullptr) {
            refusal = trace_driver::Refusal{"not a letter", text + at, 1, at + 1};
            return false;
        }
        emit(letter);
    }
    return true;
}

void first_letter() {
    if (IP_at(hash) != 0 && !hash_accepted) {
        output("no %s first", hash);
        go_to(KO);
    } else if (IP_at(hash) != 0 || IP_at(a) != 0) {
        output("OUT %s", IP_at(a) != 0 ? a : hash);
        go_to(OK);
    } else if (hash_accepted) {
        output("no letter", nullptr);
        go_to(KO);
    } else {
        go_to(OK);
    }
}

void skip_marker() {
    IP_right();
    go_to(first_letter);
}

const State letter_states[] = {skip_marker, first_letter, nullptr};
const char* const letter_state_names[] = {"skip", "first", nullptr};
const Rules by_letters{.name = "batch-fixture",
                       .state = letter_states,
                       .state_names = letter_state_names,
                       .initial = skip_marker};

} // namespace

// Linked in by name, whose runs each need a process of their own.
namespace stack_aut {
const State state[] = {skip, decide, nullptr};
int user_state_has_changed() { return 0; }
void print_user_state() {}
} // namespace stack_aut

int main(int argc, char** argv) {
    if (const char* letters_mode = std::getenv("BATCH_FIXTURE_LETTERS"); letters_mode != nullptr) {
        hash_accepted = std::string_view(letters_mode) == "accepting";
        const trace_driver::Program program{
            .name = "batch-fixture",
            .version = "0.0.0",
            .purpose = "Accepts or rejects each word by its first letter.",
            .vocabulary = letters,
            .state_names = letter_state_names,
            .initial = skip_marker,
            .input_form = {"--word", "TEXT", "the letters # and a", read_letters},
            .rules = &by_letters,
        };
        return trace_driver::main(program, argc, argv);
    }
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

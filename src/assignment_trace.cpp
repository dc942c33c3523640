// Traces the assignment compiler on a statement and declarations given as tokens.
#include "assignment_rules.h"
#include "trace_document.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Turns command-line tokens into a run of the assignment compiler and prints its trace, bare or as
// a LaTeX document. main stores the option texts in the two globals input and stack, checks their
// tokens once without loading anything, and only then lets run load and start the automaton. Both
// passes go through for_each_token, which looks each token up in the rules' vocabulary and ends
// the process at the first one that is unknown. run takes no arguments, so that
// trace_document::write can call it too; the globals must therefore be set before it.
constexpr int usage_error = 64;

constexpr char usage[] =
    "usage: assignment-trace [--input TOKENS] [--stack TOKENS] [--document]\n"
    "Prints the trace of the two-stack automaton that compiles one assignment.\n"
    "  --input TOKENS  input symbols, blank-separated (default: \"; X Y := J K ;\")\n"
    "  --stack TOKENS  symbols pushed above Z_0, bottom first (default: the built-in\n"
    "                  declarations \"R_0 \\# X Y \\beta I_0 \\# J K \\beta B_0 \\# I K \\beta "
    "Z_1\")\n"
    "  --document      write a complete LaTeX document instead of the bare rows\n"
    "  --help          show this help\n"
    "Tokens: the letters A to Z, R_0 I_0 B_0 ; := Z_1 Z_2 \\# \\beta, and Z_0 \\cent \\$.\n";

// isspace is defined only for EOF and unsigned char values, so a byte above 0x7f must not reach it
// as a negative char.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Writes outside text so that no byte of it can act on a terminal.
void put_escaped(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes 0x20 to 0x7e pass as they are; others, such as the escape byte 0x1b, come out as
        // \x1b.
        if (byte >= 0x20 && byte < 0x7f) {
            std::fputc(byte, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", static_cast<unsigned>(byte));
        }
    }
}

// Enough of a refused argument to recognise it; the rest is left out.
constexpr std::size_t shown_length = 64;

// Takes a length because a token is a slice of the option's text and has no NUL of its own. It
// never returns, so callers need no path for a failed check.
[[noreturn]] void refuse(const char* what, const char* text, std::size_t length, bool with_usage) {
    std::fputs("assignment-trace: ", stderr);
    std::fputs(what, stderr);
    std::fputs(" '", stderr);
    put_escaped(text, std::min(length, shown_length));
    std::fputs(length > shown_length ? "...'\n" : "'\n", stderr);
    if (with_usage) {
        std::fputs(usage, stderr);
    }
    std::exit(usage_error);
}

// Calls `each` with every blank-separated token of `text`, as a symbol.
template <typename Each>
void for_each_token(const char* text, Each each) {
    char token[16]; // longer than every symbol's text
    const char* p = text;
    while (*p != '\0') {
        while (is_blank(*p)) {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && !is_blank(*p)) {
            ++p;
        }
        const auto length = static_cast<std::size_t>(p - start);
        // Only blanks were left after the last token, so there is nothing more to hand on.
        if (length == 0) {
            break;
        }
        stack_aut::Symbol symbol = nullptr;
        // At most 15 bytes fit beside the NUL. A longer token is not looked up: its symbol stays
        // null and it is refused below.
        if (length < sizeof token) {
            std::memcpy(token, start, length);
            token[length] = '\0';
            symbol = assignment_rules::symbol_named(token);
        }
        if (symbol == nullptr) {
            refuse("unknown symbol", start, length, false);
        }
        each(symbol);
    }
}

// An option's tokens; absent means the built-in symbols.
const char* input;
const char* stack;

void run() {
    stack_aut::init_stack_automaton();
    // Null means that the option was not given. A text of blanks alone is not null: it loads no
    // symbols instead of the built-in ones.
    if (input == nullptr) {
        assignment_rules::load_input();
    } else {
        for_each_token(input, stack_aut::add_to_input);
    }
    if (stack == nullptr) {
        assignment_rules::load_stack();
    } else {
        for_each_token(stack, stack_aut::add_to_stack);
    }
    stack_aut::start_stack_automaton(assignment_rules::assignment_1);
}

} // namespace

int main(int argc, char** argv) {
    bool document = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char** target = nullptr;
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(usage, stdout);
            // Output is buffered, so a full disk or a closed pipe may show only at the flush;
            // without it a failed write would still exit with 0.
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                std::fprintf(stderr, "write error: %s\n", std::strerror(errno));
                return 3;
            }
            return 0;
        }
        if (std::strcmp(arg, "--document") == 0) {
            document = true;
            continue;
        }
        if (std::strcmp(arg, "--input") == 0) {
            target = &input;
        } else if (std::strcmp(arg, "--stack") == 0) {
            target = &stack;
        } else {
            refuse("unknown option", arg, std::strlen(arg), true);
        }
        // The next argument is taken as the value whatever it looks like, so it has to exist:
        // argv[argc] is null and would pass for an absent option. When an option is repeated, the
        // last value counts.
        if (i + 1 == argc) {
            refuse("missing argument of", arg, std::strlen(arg), true);
        }
        *target = argv[++i];
    }

    // Every token is checked before the first row can be printed.
    for (const char* text : {input, stack}) {
        if (text != nullptr) {
            for_each_token(text, [](stack_aut::Symbol) {});
        }
    }

    if (document) {
        return trace_document::write(run);
    }
    run();
    return 0;
}

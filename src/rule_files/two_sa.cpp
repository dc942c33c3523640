// 2sa: runs a rule file on the engine, with every option of the trace tools, or checks it.
#include "interpreter.h"
#include "reader.h"
#include "text.h"
#include "trace_driver.h"

#include <cstdio>
#include <cstring>

namespace {

using rule_files::Program;
using stack_aut::Symbol;

// Far too large for the stack, and read once.
constinit Program program;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An input symbol written as the one character `c`, or null.
Symbol letter(char c) {
    // The alphabet ends with a null. What is returned is the alphabet's own Symbol, not a new one,
    // and `describe_word` compares it by identity.
    for (const Symbol* s = program.alphabet; *s != nullptr; ++s) {
        if ((*s)[0] == c && (*s)[1] == '\0') {
            return *s;
        }
    }
    return nullptr;
}

// --word: each character is an input symbol, with blanks anywhere between them.
bool read_word(const char* text, std::size_t length, void (*emit)(Symbol),
               trace_driver::Refusal& refusal) {
    // Symbols are emitted as they are read, so those before an unexpected character have already
    // gone out when this returns false.
    for (std::size_t at = 0; at < length; ++at) {
        if (is_blank(text[at])) {
            continue;
        }
        const Symbol symbol = letter(text[at]);
        if (symbol == nullptr) {
            // A character of more than one byte is shown whole.
            std::size_t end = at + 1;
            while (end < length && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
                ++end;
            }
            // The position counts bytes from 1, blanks included: in "a b?" the ? is at 4.
            refusal = trace_driver::Refusal{"unexpected character", text + at, end - at, at + 1};
            return false;
        }
        emit(symbol);
    }
    return true;
}

// --word is offered when every input symbol is written with one character.
bool word_offered() {
    // An empty alphabet must be ruled out here, since the loop below would find no fault with it.
    if (!program.has_alphabet || program.alphabet[0] == nullptr) {
        return false;
    }
    for (const Symbol* s = program.alphabet; *s != nullptr; ++s) {
        // Counts bytes, not characters: a symbol such as a Greek letter in UTF-8 has two, and then
        // --word is not offered.
        if (std::strlen(*s) != 1) {
            return false;
        }
    }
    return true;
}

// At file scope because the program description built in `main` keeps pointers to their bytes
// while the driver runs.
text::Text<256> word_help;
text::Text<256> purpose;

// The built-in input as --word takes it when it can, else the input symbols.
void describe_word() {
    text::Text<64> example;
    const Symbol* from = program.input;
    for (const Symbol* s = from; *s != nullptr; ++s) {
        // Fails for a symbol of several characters and for one outside the alphabet, such as a
        // marker. A single such symbol makes the whole example come from the alphabet, since the
        // input could not be typed after --word.
        if (letter((*s)[0]) != *s) {
            from = program.alphabet;
            break;
        }
    }
    // A built-in input without symbols also falls back to the alphabet, so the example is not
    // empty. An input of a, b, b gives "abb".
    for (const Symbol* s = from[0] != nullptr ? from : program.alphabet; *s != nullptr; ++s) {
        example << *s;
    }
    word_help << "the input as written, one character a symbol, such as \"" << example.text()
              << "\"";
    // The driver takes a C string, so a zero goes after the last byte, or over the last byte of
    // the buffer when the text fills it.
    word_help.bytes[std::min(word_help.length, sizeof word_help.bytes - 1)] = '\0';
}

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line is wrong.
void put_usage(std::FILE* to) {
    std::fputs("usage: 2sa FILE [OPTION]...\n"
               "       2sa --check FILE\n"
               "Runs the rule file FILE on the two-stack automaton engine and prints its trace.\n"
               "  --check FILE      read the rule file and report its problems, without a run\n"
               "  --input TOKENS    input symbols, blank-separated (default: the file's input)\n"
               "  --stack TOKENS    symbols pushed above Z_0, bottom first (default: the file's)\n"
               "  --word TEXT       the input as written, one character a symbol (when every\n"
               "                    input symbol of the file is one character)\n"
               "  --batch FILE      with --word: run each line of FILE (- for standard input)\n"
               "  --tsv             with --batch: tab-separated values, no summary\n"
               "  --document        write a complete LaTeX document instead of the bare rows\n"
               "  --changes         with --document: mark what changed in each row\n"
               "  --html            write a self-contained HTML page that steps through the run\n"
               "  --max-steps N     end a run that has not ended after N steps\n"
               "  --help            show this help (2sa FILE --help: the file's own)\n"
               "  --version         show the version\n",
               to);
}

constexpr int exit_usage = trace_driver::exit_usage;

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        put_usage(stderr);
        return exit_usage;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0) {
        put_usage(stdout);
        // Buffered output may fail as late as the flush, on a full disk for example, so the exit
        // status waits for it.
        return std::fflush(stdout) == 0 ? 0 : stack_aut::exit_write_error;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::fputs("2sa 1.0.0\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : stack_aut::exit_write_error;
    }
    const bool check = std::strcmp(first, "--check") == 0;
    // --check takes one file and nothing else. Otherwise the file must come first, so a leading
    // "--" here is an option out of place; a file with such a name can be given as ./--name.
    if ((check && argc != 3) || (!check && first[0] == '-' && first[1] == '-')) {
        put_usage(stderr);
        return exit_usage;
    }
    const char* path = check ? argv[2] : first;
    // Problems go to standard error, and the two failures have different exit statuses, so a
    // script can tell a file that cannot be read from one with mistakes in it.
    switch (rule_files::read_file(path, program, stderr)) {
    case rule_files::Reading::unreadable:
        return trace_driver::exit_no_input;
    case rule_files::Reading::problems:
        return trace_driver::exit_data;
    case rule_files::Reading::ok:
        break;
    }
    // A check ends here with 0: the file was read without a problem, and nothing is run.
    if (check) {
        return 0;
    }
    rule_files::select(program);
    if (program.purpose != nullptr) {
        purpose << program.purpose;
    } else {
        purpose << "Prints the trace of the two-stack automaton " << program.name
                << " of the rule file.";
    }
    purpose.bytes[std::min(purpose.length, sizeof purpose.bytes - 1)] = '\0';
    // Decided once and used twice: the help text must be written whenever the --word form is
    // passed on below, and both depend on the alphabet just read.
    const bool word = word_offered();
    if (word) {
        describe_word();
    }
    // An input, stack or alphabet that the file does not give is passed as null, which keeps it
    // apart from one that is given but empty.
    const trace_driver::Program traced{
        .name = "2sa",
        .version = "1.0.0",
        .purpose = purpose.bytes,
        .vocabulary = program.vocabulary,
        .markers_as_tokens = true,
        .input = program.has_input ? program.input : nullptr,
        .stack = program.has_stack ? program.stack : nullptr,
        .takes_stack_tokens = true,
        .input_form = word ? trace_driver::Form{"--word", "TEXT", word_help.bytes, read_word}
                           : trace_driver::Form{},
        .stack_form = {},
        .rules = &program.as_rules,
        .alphabet = program.has_alphabet ? program.alphabet : nullptr,
        .report_name = path,
    };
    // Drops the program's own name, so the file's path stands in its place and the options start
    // at index 1: for `2sa FILE --html` the driver gets a count of 2, with FILE at 0 and --html at
    // 1.
    return trace_driver::run(traced, argc - 1, argv + 1);
}

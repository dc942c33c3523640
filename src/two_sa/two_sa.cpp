// 2sa: runs a rule file on the engine, with every option of the trace tools, checks it or draws it.
#include "class_check.h"
#include "drawing.h"
#include "escape.h"
#include "exercise.h"
#include "interpreter.h"
#include "letters.h"
#include "options.h"
#include "reader.h"
#include "reading.h"
#include "run_errors.h"
#include "stack_aut_version.h"
#include "text.h"
#include "trace_driver.h"
#include "write_limits.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using rule_files::Rule_file;
using stack_aut::Symbol;

// Far too large for the stack, and read once.
constinit Rule_file program;

// The path of the file read, for the messages of its runs.
const char* file_path = "";

void explain(const stack_aut::End& end) { rule_files::explain(stderr, file_path, program, end); }

void locate(const stack_aut::End& end, text::Text<2048>& detail) {
    rule_files::locate_in(detail, file_path, program, end);
}

// --word: each character is an input symbol, with blanks anywhere between them.
bool read_word(const char* text, std::size_t length, void (*emit)(Symbol),
               trace_driver::Refusal& refusal) {
    return rule_files::read_word(program, text, length, emit, refusal);
}

constinit text::Text<256> word_help{};

// The alphabet as the characters that type it, for the words a check names.
constinit char typed_texts[rule_files::max_symbols][2] = {};
constinit Symbol typed_alphabet[rule_files::max_symbols + 1] = {};

void note_typed_alphabet() {
    int i = 0;
    for (; program.alphabet[i] != nullptr; ++i) {
        typed_texts[i][0] = rule_files::typed_with(program, program.alphabet[i]);
        typed_alphabet[i] = typed_texts[i];
    }
    typed_alphabet[i] = nullptr;
}
constinit text::Text<256> purpose{};

// The built-in input as --word takes it when it can, else the input symbols.
void describe_word() {
    text::Text<64> example;
    const Symbol* from = program.input;
    for (const Symbol* s = from; *s != nullptr; ++s) {
        if (rule_files::typed_with(program, *s) == '\0') {
            from = program.alphabet;
            break;
        }
    }
    for (const Symbol* s = from[0] != nullptr ? from : program.alphabet; *s != nullptr; ++s) {
        const char key = rule_files::typed_with(program, *s);
        example << std::string_view(&key, 1);
    }
    word_help << "the input as written, one character a symbol, such as \"" << example.text()
              << "\"";
    word_help.bytes[std::min(word_help.length, sizeof word_help.bytes - 1)] = '\0';
}

void put_usage(std::FILE* to) {
    std::fputs("usage: 2sa FILE [OPTION]...\n"
               "       2sa --check FILE\n"
               "       2sa --against REFERENCE [OPTION]... FILE... | --batch LIST\n"
               "       2sa --exercise REFERENCE [--task TEXT_FILE] [--start FILE]\n"
               "Runs the rule file FILE on the two-stack automaton engine and prints its trace.\n",
               to);
    options::put_usage_rows(to);
}

constexpr int exit_usage = trace_driver::exit_usage;

// ---- The diagram ----------------------------------------------------------

// Graphviz's library is not there to be opened, or it could not lay out a file read
// without problems.
constexpr int exit_unavailable = 69;

struct Drawing {
    bool asked = false;
    diagram::Format format = diagram::Format::tikz;
    bool document = false;
};

// Whether the option `name` is followed by its value, which is then no option.
bool has_value(const char* name) {
    for (int i = 0; i < options::table_size; ++i) {
        if (options::table[i].argument != nullptr &&
            std::strcmp(name, options::table[i].name) == 0) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void refuse_with_diagram(const char* what, const char* argument) {
    std::fprintf(stderr, "2sa: %s '", what);
    text::put_escaped(stderr, argument);
    std::fputs("'\n", stderr);
    std::exit(exit_usage);
}

// `--diagram FORMAT`, and `--document` with it, among the arguments after the file; with
// it nothing else may be given, since nothing runs.
Drawing drawing_asked(int count, char** args) {
    int at = 0;
    while (at < count && std::strcmp(args[at], "--diagram") != 0) {
        at += has_value(args[at]) ? 2 : 1;
    }
    Drawing drawing;
    if (at >= count) {
        return drawing;
    }
    if (at + 1 == count) {
        refuse_with_diagram("missing argument of", "--diagram");
    }
    const char* format = args[at + 1];
    if (!diagram::format_named(format, drawing.format)) {
        refuse_with_diagram("--diagram: not a format (tikz, dot or svg):", format);
    }
    drawing.asked = true;
    for (int i = 0; i < count; ++i) {
        if (i == at || i == at + 1) {
            continue;
        }
        if (std::strcmp(args[i], "--document") != 0 || drawing.document) {
            refuse_with_diagram("--diagram cannot be given with", args[i]);
        }
        drawing.document = true;
    }
    if (drawing.document && drawing.format != diagram::Format::tikz) {
        std::fputs("2sa: --document needs --diagram tikz\n", stderr);
        std::exit(exit_usage);
    }
    if (diagram::needs_layout(drawing.format) && !diagram::can_lay_out()) {
        std::fprintf(stderr,
                     "2sa: --diagram %s needs Graphviz: install libgraphviz-dev and rebuild\n",
                     format);
        std::exit(exit_usage);
    }
    return drawing;
}

constinit diagram::Graph graph;

int draw(const Drawing& drawing) {
    // The file was read once into storage that was all zeros, and a file read without
    // problems holds no zero byte: its bytes end at the first.
    diagram::describe(
        program, std::string_view(program.file, strnlen(program.file, sizeof program.file)), graph);
    bool laid = true;
    switch (drawing.format) {
    case diagram::Format::dot:
        diagram::put_dot(stdout, graph);
        break;
    case diagram::Format::tikz:
        laid = diagram::put_tikz(stdout, graph, drawing.document);
        break;
    case diagram::Format::svg:
        laid = diagram::put_svg(stdout, graph);
        break;
    }
    if (!laid) {
        std::fprintf(stderr, "2sa: --diagram: %s\n", diagram::layout_failure());
        return exit_unavailable;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return 0;
}

} // namespace

// The file read into `program` traced as the driver's command line `args` says.
int trace(const char* path, int count, char** args) {
    rule_files::select(program);
    purpose.clear();
    if (program.purpose != nullptr) {
        purpose << program.purpose;
    } else {
        purpose << "Prints the trace of the two-stack automaton " << program.name
                << " of the rule file.";
    }
    purpose.bytes[std::min(purpose.length, sizeof purpose.bytes - 1)] = '\0';
    const bool word = rule_files::word_offered(program);
    for (int i = 0; !word && i < count; i += has_value(args[i]) ? 2 : 1) {
        if (std::strcmp(args[i], "--word") == 0) {
            std::fputs("2sa: ", stderr);
            rule_files::say_why_no_word(program, stderr);
            return exit_usage;
        }
    }
    if (word) {
        word_help.clear();
        describe_word();
        note_typed_alphabet();
    }
    const trace_driver::Program traced{
        .name = "2sa",
        .version = stack_aut::version,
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
        .typed_alphabet = word ? typed_alphabet : nullptr,
        .report_name = path,
        .explain = explain,
        .locate = locate,
    };
    file_path = path;
    return trace_driver::run_command_line(traced, count, args);
}

int main(int argc, char** argv) {
    stack_aut::write_past_limits_as_errors();
    if (argc < 2) {
        put_usage(stderr);
        return exit_usage;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0) {
        put_usage(stdout);
        return std::fflush(stdout) == 0 ? 0 : stack_aut::exit_write_error;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::printf("2sa %s\n", stack_aut::version);
        return std::fflush(stdout) == 0 ? 0 : stack_aut::exit_write_error;
    }
    if (std::strcmp(first, "--exercise") == 0) {
        return exercise::write_page(argc, argv, program);
    }
    if (std::strcmp(first, "--against") == 0) {
        return class_check::check_class(argc, argv, program);
    }
    const bool check = std::strcmp(first, "--check") == 0;
    if ((check && argc != 3) || (!check && first[0] == '-' && first[1] == '-')) {
        put_usage(stderr);
        return exit_usage;
    }
    const char* path = check ? argv[2] : first;
    const Drawing drawing = check ? Drawing{} : drawing_asked(argc - 2, argv + 2);
    const int status =
        trace_driver::exit_status(rule_files::read_file(path, program, stderr, check));
    if (check || status != 0) {
        return status;
    }
    if (drawing.asked) {
        return draw(drawing);
    }
    return trace(path, argc - 1, argv + 1);
}

// 2sa: runs a rule file on the engine, with every option of the trace tools, checks it or draws it.
#include "check.h"
#include "diagram.h"
#include "escape.h"
#include "interpreter.h"
#include "letters.h"
#include "options.h"
#include "reader.h"
#include "run_errors.h"
#include "stack_aut_version.h"
#include "text.h"
#include "trace_driver.h"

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

// The options of a check that take a value, as the driver reads them.
bool takes_value(const char* name) {
    for (int i = 0; i < options::table_size; ++i) {
        const options::Option& option = options::table[i];
        if (option.argument != nullptr && option.offered == options::Offered::always &&
            std::strcmp(name, option.name) == 0) {
            return true;
        }
    }
    return false;
}

// The reference of a class's check when it is a rule file, read once to tell each file
// written with other input symbols on its own line; far too large for the stack.
constinit Rule_file reference_file;

const Symbol* input_symbols(const Rule_file& file) {
    return file.has_alphabet ? file.alphabet : file.vocabulary;
}

void put_symbols(const Symbol* symbols) {
    for (const Symbol* s = symbols; *s != nullptr; ++s) {
        std::fputs(s == symbols ? "" : " ", stdout);
        text::put_escaped(stdout, *s);
    }
}

// A teacher's check: every rule file named, or listed in the file after --batch, against
// the reference, one line each. A file that cannot be read or has problems is its line.
int check_many(int argc, char** argv) {
    static char* options[64];
    int count = 1; // options[0] stands for the file
    static const char* files[4096];
    int file_count = 0;
    const char* list = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool valued = takes_value(argv[i]) || std::strcmp(argv[i], "--batch") == 0;
        if (valued && i + 1 == argc) {
            std::fprintf(stderr, "2sa: missing argument of '%s'\n", argv[i]);
            return exit_usage;
        }
        if (std::strcmp(argv[i], "--batch") == 0) {
            list = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            if (count + 3 > 64) {
                return exit_usage;
            }
            options[count++] = argv[i];
            if (valued) {
                options[count++] = argv[++i];
            }
        } else if (file_count < 4096) {
            files[file_count++] = argv[i];
        }
    }
    static char listed[1 << 20];
    if (list != nullptr) {
        std::FILE* in = std::strcmp(list, "-") == 0 ? stdin : std::fopen(list, "r");
        if (in == nullptr) {
            std::fprintf(stderr, "2sa: cannot open '%s': %s\n", list, std::strerror(errno));
            return trace_driver::exit_no_input;
        }
        const std::size_t length = std::fread(listed, 1, sizeof listed - 1, in);
        listed[length] = '\0';
        for (char* line = std::strtok(listed, "\r\n"); line != nullptr && file_count < 4096;
             line = std::strtok(nullptr, "\r\n")) {
            while (text::is_blank(*line)) {
                ++line;
            }
            if (*line != '\0' && *line != '#') {
                files[file_count++] = line;
            }
        }
    }
    if (file_count == 0) {
        put_usage(stderr);
        return exit_usage;
    }
    options[count++] = const_cast<char*>("--brief");
    options[count] = nullptr;
    const char* reference = nullptr;
    for (int i = 1; i + 1 < count; ++i) {
        if (std::strcmp(options[i], "--against") == 0) {
            reference = options[i + 1];
        }
    }
    // A reference that is no rule file, or has problems, is the driver's to refuse.
    const bool reference_read =
        reference != nullptr &&
        rule_files::read_file(reference, reference_file, nullptr) == rule_files::Reading::ok;
    int status = 0;
    for (int f = 0; f < file_count; ++f) {
        options[0] = const_cast<char*>(files[f]);
        switch (rule_files::read_file(files[f], program, stderr)) {
        case rule_files::Reading::unreadable:
            std::printf("%s: cannot be read\n", files[f]);
            status = 1;
            continue;
        case rule_files::Reading::problems:
            std::printf("%s: has problems, not checked\n", files[f]);
            status = 1;
            continue;
        case rule_files::Reading::ok:
            break;
        }
        if (reference_read &&
            !check::same_alphabet(input_symbols(program), input_symbols(reference_file))) {
            text::put_escaped(stdout, files[f]);
            std::fputs(": reads ", stdout);
            put_symbols(input_symbols(program));
            std::fputs("; the reference reads ", stdout);
            put_symbols(input_symbols(reference_file));
            std::fputs(", not checked\n", stdout);
            status = 1;
            continue;
        }
        std::fflush(stdout);
        const int checked = trace(files[f], count, options);
        if (checked > 1) {
            return checked; // the reference itself cannot be used
        }
        status = std::max(status, checked);
    }
    return status;
}

int main(int argc, char** argv) {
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
    if (std::strcmp(first, "--against") == 0) {
        return check_many(argc, argv);
    }
    const bool check = std::strcmp(first, "--check") == 0;
    if ((check && argc != 3) || (!check && first[0] == '-' && first[1] == '-')) {
        put_usage(stderr);
        return exit_usage;
    }
    const char* path = check ? argv[2] : first;
    const Drawing drawing = check ? Drawing{} : drawing_asked(argc - 2, argv + 2);
    switch (rule_files::read_file(path, program, stderr, check)) {
    case rule_files::Reading::unreadable:
        return trace_driver::exit_no_input;
    case rule_files::Reading::problems:
        return trace_driver::exit_data;
    case rule_files::Reading::ok:
        break;
    }
    if (check) {
        return 0;
    }
    if (drawing.asked) {
        return draw(drawing);
    }
    return trace(path, argc - 1, argv + 1);
}

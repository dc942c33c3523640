// Trace driver: options, refusals, loading the automaton and handing the run to a mode.
#include "trace_driver.h"

#include "against.h"
#include "batch.h"
#include "document.h"
#include "escape.h"
#include "latex_rows.h"
#include "page.h"
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace trace_driver {

namespace {

// The description, with the parts left out filled in.
Program described;
const Program* program = &described;
const Symbol no_symbols[] = {nullptr};

// What the command line asked for; a null text means the built-in symbols.
const char* input_tokens;
const char* stack_tokens;
const char* input_text;
const char* stack_text;
bool document;
const char* batch_path;
bool tsv;
bool html;
bool changes;
const char* max_steps_text;
long max_steps; // 0: no budget
against::Options check_options;
const char* up_to_text;
const char* random_text;
const char* max_length_text;
const char* seed_text;
const char* show_text;

// A process may run several command lines, one after another (2sa checks many files).
void forget_command_line() {
    input_tokens = stack_tokens = input_text = stack_text = batch_path = nullptr;
    document = tsv = html = changes = false;
    max_steps_text = up_to_text = random_text = max_length_text = seed_text = show_text = nullptr;
    max_steps = 0;
    check_options = against::Options{};
}

// A form is offered when it has both a name and a reader.
bool offered(const Form& form) { return form.read != nullptr && form.option != nullptr; }

// ---- Messages -------------------------------------------------------------

// Enough of a refused argument to recognise it; the rest is left out.
constexpr std::size_t shown_length = 64;

void put_quoted(const char* text, std::size_t length) {
    std::fputs(" '", stderr);
    text::put_escaped(stderr, std::string_view(text, std::min(length, shown_length)));
    std::fputs(length > shown_length ? "...'" : "'", stderr);
}

// Writes `text` from column `at` on, breaking lines between words before column 80
// and starting each further line at column `indent`.
void put_wrapped(std::FILE* to, std::string_view text, std::size_t at, std::size_t indent) {
    while (!text.empty()) {
        const std::size_t word = std::min(text.find(' '), text.size());
        if (at > indent && at + 1 + word > 80) {
            std::fprintf(to, "\n%*s", static_cast<int>(indent), "");
            at = indent;
        } else if (at != indent) {
            std::fputc(' ', to);
            ++at;
        }
        std::fwrite(text.data(), 1, word, to);
        at += word;
        text.remove_prefix(std::min(word + 1, text.size()));
    }
    std::fputc('\n', to);
}

// A line of help, cut where its buffer ends.
using Help_line = text::Text<4096>;

// The symbols' texts, blank-separated, the way a token option takes them.
Help_line& operator<<(Help_line& line, const Symbol* symbols) {
    for (const Symbol* s = symbols; *s != nullptr; ++s) {
        line << (s == symbols ? "" : " ") << *s;
    }
    return line;
}

void put_option(std::FILE* to, const char* option, const char* argument, std::string_view help) {
    char head[64];
    const int n =
        std::snprintf(head, sizeof head, "  %s%s%s", option, argument != nullptr ? " " : "",
                      argument != nullptr ? argument : "");
    const std::size_t width = 20;
    std::fputs(head, to);
    std::size_t at = static_cast<std::size_t>(std::max(n, 0));
    if (at + 2 > width) {
        std::fprintf(to, "\n%*s", static_cast<int>(width), "");
    } else {
        std::fprintf(to, "%*s", static_cast<int>(width - at), "");
    }
    put_wrapped(to, help, width, width);
}

void put_usage(std::FILE* to) {
    const Program& p = *program;
    std::fprintf(to, "usage: %s [OPTION]...\n", p.name);
    std::fputs(p.purpose, to);
    std::fputs("\n", to);
    for (const Form& form : {p.input_form, p.stack_form}) {
        if (offered(form)) {
            put_option(to, form.option, form.argument, form.help != nullptr ? form.help : "");
        }
    }
    Help_line input;
    input << "input symbols, blank-separated";
    if (p.input != nullptr) {
        input << " (default: \"" << p.input << "\")";
    }
    put_option(to, "--input", "TOKENS", input.text());
    if (p.takes_stack_tokens) {
        Help_line stack;
        stack << "symbols pushed above Z_0, bottom first";
        if (p.stack != nullptr) {
            stack << " (default: \"" << p.stack << "\")";
        }
        put_option(to, "--stack", "TOKENS", stack.text());
    }
    if (p.input_form.read != nullptr) {
        Help_line batch;
        batch << "run each line of FILE (- for standard input) as " << p.input_form.option
              << " takes it, and print one line of a table for each";
        put_option(to, "--batch", "FILE", batch.text());
        put_option(to, "--tsv", nullptr, "with --batch: tab-separated values, no summary");
    }
    put_option(to, "--document", nullptr,
               "write a complete LaTeX document instead of the bare rows");
    put_option(to, "--changes", nullptr,
               "with --document: mark in each row the stack symbols that changed and the heads "
               "that moved");
    put_option(to, "--html", nullptr,
               "write a self-contained HTML page that steps through the run instead of the "
               "rows; with --against, both runs of the first disagreement side by side");
    put_option(to, "--max-steps", "N",
               p.input_form.read != nullptr
                   ? "end a run that has not ended after N steps (--batch: 1000000 unless given)"
                   : "end a run that has not ended after N steps");
    put_option(to, "--against", "REFERENCE",
               "check the program against REFERENCE (a rule file, or a program built on the "
               "trace driver) on every word up to a length, and report the first word on which "
               "they differ");
    put_option(to, "--up-to", "N",
               "with --against: every word of length 0 to N (default: 8, "
               "or less where that makes more than a million words)");
    put_option(to, "--random", "K", "with --against: and K random words longer than that");
    put_option(to, "--max-length", "L", "with --random: of at most L symbols (default: 20)");
    put_option(to, "--seed", "S", "with --random: the seed of the words drawn (default: 1)");
    put_option(to, "--show", "N", "with --against: list the first N disagreements (default: 1)");
    put_option(to, "--brief", nullptr,
               "with --against: one line, the program's name and whether it agrees, or its first "
               "counterexample");
    put_option(to, "--help", nullptr, "show this help");
    put_option(to, "--version", nullptr, "show the version");
    Help_line tokens;
    tokens << p.vocabulary;
    if (p.markers_as_tokens) {
        tokens << ", and the engine's markers Z_0 \\cent \\$";
    }
    tokens << ".";
    std::fputs("Tokens:", to);
    put_wrapped(to, tokens.text(), 7, 8);
}

[[noreturn]] void refuse(const char* what, const char* text, std::size_t length, bool with_usage) {
    std::fprintf(stderr, "%s: %s", program->name, what);
    put_quoted(text, length);
    std::fputs("\n", stderr);
    if (with_usage) {
        put_usage(stderr);
    }
    std::exit(exit_usage);
}

// For options that do not go together, or one that needs another.
[[noreturn]] void refuse_together(const char* option, const char* other,
                                  const char* how = "cannot be given with") {
    std::fprintf(stderr, "%s: %s %s %s\n", program->name, option, how, other);
    std::exit(exit_usage);
}

[[noreturn]] void refuse_reading(const Form& form, const Refusal& refusal) {
    std::fprintf(stderr, "%s: %s: %s", program->name, form.option, refusal.problem);
    if (refusal.length > 0) {
        put_quoted(refusal.text, refusal.length);
    }
    std::fprintf(stderr, " at column %zu\n", refusal.column);
    std::exit(exit_usage);
}

// ---- Tokens ---------------------------------------------------------------

// The symbol of the vocabulary or of the engine's markers written as `text`, or null.
Symbol symbol_named(std::string_view text) {
    for (const Symbol* s = program->vocabulary; *s != nullptr; ++s) {
        if (text == *s) {
            return *s;
        }
    }
    for (Symbol marker :
         {stack_aut::Bottom_of_stack, stack_aut::Begin_input, stack_aut::End_input}) {
        if (program->markers_as_tokens && text == marker) {
            return marker;
        }
    }
    return nullptr;
}

// Calls `each` with every blank-separated token of `text`, as a symbol.
void for_each_token(const char* text, void (*each)(Symbol)) {
    const char* p = text;
    for (;;) {
        while (text::is_blank(*p)) {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && !text::is_blank(*p)) {
            ++p;
        }
        const auto length = static_cast<std::size_t>(p - start);
        if (length == 0) {
            return;
        }
        const Symbol symbol = symbol_named(std::string_view(start, length));
        if (symbol == nullptr) {
            refuse("unknown symbol", start, length, false);
        }
        each(symbol);
    }
}

void ignore(Symbol) {}

// Loads one side of the configuration from the text as written, the tokens, or the
// built-in symbols, in this order of preference.
void load(const Form& form, const char* text, const char* tokens, const Symbol* built_in,
          void (*add)(Symbol)) {
    if (text != nullptr) {
        Refusal refusal{};
        if (!form.read(text, std::strlen(text), add, refusal)) {
            refuse_reading(form, refusal);
        }
    } else if (tokens != nullptr) {
        for_each_token(tokens, add);
    } else if (built_in != nullptr) {
        for (const Symbol* s = built_in; *s != nullptr; ++s) {
            add(*s);
        }
    }
}

void load_stack() {
    load(program->stack_form, stack_text, stack_tokens, program->stack, stack_aut::add_to_stack);
}

// The loading of the run the command line asks for.
void load_configuration(const void*) {
    stack_aut::init_stack_automaton();
    load(program->input_form, input_text, input_tokens, program->input, stack_aut::add_to_input);
    load_stack();
}

// A whole number from `least` to `most`, or the option is refused with its range.
long number_in(const char* option, const char* text, long least, long most) {
    long n = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9' && n <= most; ++p) {
        n = n * 10 + (*p - '0');
    }
    if (p == text || *p != '\0' || n < least || n > most) {
        std::fprintf(stderr, "%s: %s: not a number from %ld to %ld:", program->name, option, least,
                     most);
        put_quoted(text, std::strlen(text));
        std::fputs("\n", stderr);
        std::exit(exit_usage);
    }
    return n;
}

// The most steps a budget may have: 10^12, or what a long holds where it is less.
constexpr long most_steps = static_cast<long>(std::min<long long>(1000000000000LL, LONG_MAX));

long budget_in(const char* text) { return number_in("--max-steps", text, 1, most_steps); }

// The options of a check against a reference; the longest word is what the input holds.
void read_check_options() {
    against::Options& o = check_options;
    const long longest = against::most_length;
    if (up_to_text != nullptr) {
        o.plan.up_to = static_cast<int>(number_in("--up-to", up_to_text, 0, longest));
        o.up_to_given = true;
    }
    if (random_text != nullptr) {
        o.plan.random = number_in("--random", random_text, 0, against::most_words);
    }
    if (max_length_text != nullptr) {
        o.plan.max_length =
            static_cast<int>(number_in("--max-length", max_length_text, 0, longest));
    }
    if (seed_text != nullptr) {
        o.plan.seed = static_cast<unsigned long>(number_in("--seed", seed_text, 0, 4000000000L));
    }
    if (show_text != nullptr) {
        o.show = static_cast<int>(number_in("--show", show_text, 1, check::most_shown));
    }
    o.plan.budget = max_steps != 0 ? max_steps : default_budget;
    const Symbol* alphabet = program->alphabet != nullptr ? program->alphabet : program->vocabulary;
    int symbols = 0;
    while (alphabet[symbols] != nullptr) {
        ++symbols;
    }
    o.plan.alphabet = symbols;
    // Without --up-to, as many lengths as a check of a million words runs.
    if (!o.up_to_given) {
        while (o.plan.up_to > 0 && check::words(o.plan) > 1000000) {
            --o.plan.up_to;
        }
    }
    if (check::words(o.plan) > against::most_words) {
        std::fprintf(stderr, "%s: --against: more than %ld words: lower --up-to or --random\n",
                     program->name, against::most_words);
        std::exit(exit_usage);
    }
}

// ---- The command line -----------------------------------------------------

int put_and_check(void (*put)()) {
    put();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return 0;
}

void put_help() { put_usage(stdout); }
void put_version() { std::printf("%s %s\n", program->name, program->version); }

bool is(const char* arg, const char* option) {
    return option != nullptr && std::strcmp(arg, option) == 0;
}

} // namespace

int run_command_line(const Program& given, int argc, char** argv) {
    forget_command_line();
    described = given;
    if (described.name == nullptr) {
        const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
        described.name = slash != nullptr ? slash + 1 : argc > 0 ? argv[0] : "trace";
    }
    if (described.version == nullptr) {
        described.version = "";
    }
    if (described.purpose == nullptr) {
        described.purpose = "";
    }
    if (described.vocabulary == nullptr) {
        described.vocabulary = no_symbols;
    }
    if (described.state_names == nullptr) {
        described.state_names = described.rules->state_names;
    }
    const Form& input_form = described.input_form;
    const Form& stack_form = described.stack_form;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char** target = nullptr;
        if (is(arg, "--help")) {
            return put_and_check(put_help);
        }
        if (is(arg, "--version")) {
            return put_and_check(put_version);
        }
        if (is(arg, "--document")) {
            document = true;
            continue;
        }
        if (is(arg, "--tsv")) {
            tsv = true;
            continue;
        }
        if (is(arg, "--brief")) {
            check_options.brief = true;
            continue;
        }
        if (is(arg, "--changes")) {
            changes = true;
            continue;
        }
        if (is(arg, "--html")) {
            html = true;
            continue;
        }
        if (is(arg, "--input")) {
            target = &input_tokens;
        } else if (is(arg, "--stack") && described.takes_stack_tokens) {
            target = &stack_tokens;
        } else if (offered(input_form) && is(arg, input_form.option)) {
            target = &input_text;
        } else if (offered(stack_form) && is(arg, stack_form.option)) {
            target = &stack_text;
        } else if (input_form.read != nullptr && is(arg, "--batch")) {
            target = &batch_path;
        } else if (is(arg, "--max-steps")) {
            target = &max_steps_text;
        } else if (is(arg, "--against")) {
            target = &check_options.reference;
        } else if (is(arg, "--up-to")) {
            target = &up_to_text;
        } else if (is(arg, "--random")) {
            target = &random_text;
        } else if (is(arg, "--max-length")) {
            target = &max_length_text;
        } else if (is(arg, "--seed")) {
            target = &seed_text;
        } else if (is(arg, "--show")) {
            target = &show_text;
        } else {
            refuse("unknown option", arg, std::strlen(arg), true);
        }
        if (i + 1 == argc) {
            refuse("missing argument of", arg, std::strlen(arg), true);
        }
        *target = argv[++i];
    }

    if (max_steps_text != nullptr) {
        max_steps = budget_in(max_steps_text);
    }

    // Both forms of one side would leave it unclear which one counts.
    if (input_text != nullptr && input_tokens != nullptr) {
        refuse_together(input_form.option, "--input");
    }
    if (stack_text != nullptr && stack_tokens != nullptr) {
        refuse_together(stack_form.option, "--stack");
    }

    // A check brings its own words and has a report of its own.
    if (check_options.reference != nullptr) {
        for (const char* other :
             {input_tokens != nullptr ? "--input" : nullptr,
              input_text != nullptr ? input_form.option : nullptr,
              batch_path != nullptr ? "--batch" : nullptr, changes ? "--changes" : nullptr}) {
            if (other != nullptr) {
                refuse_together("--against", other);
            }
        }
        check_options.document = document;
        check_options.html = html;
    } else {
        for (const char* needs :
             {up_to_text != nullptr ? "--up-to" : nullptr,
              random_text != nullptr ? "--random" : nullptr,
              max_length_text != nullptr ? "--max-length" : nullptr,
              seed_text != nullptr ? "--seed" : nullptr, show_text != nullptr ? "--show" : nullptr,
              check_options.brief ? "--brief" : nullptr}) {
            if (needs != nullptr) {
                refuse_together(needs, "--against", "needs");
            }
        }
    }

    // A batch brings its own inputs and has a table of its own.
    if (batch_path != nullptr) {
        for (const char* other : {input_tokens != nullptr ? "--input" : nullptr,
                                  input_text != nullptr ? input_form.option : nullptr,
                                  document ? "--document" : nullptr, html ? "--html" : nullptr}) {
            if (other != nullptr) {
                refuse_together("--batch", other);
            }
        }
    } else if (tsv && check_options.reference == nullptr) {
        refuse_together("--tsv", "--batch or --against", "needs");
    }

    // One form of output at a time; the marks of changes are the document's.
    if (html && document) {
        refuse_together("--html", "--document");
    }
    if (changes && !document) {
        refuse_together("--changes", "--document", "needs");
    }

    // Everything is read before the first row can be printed.
    for (const char* tokens : {input_tokens, stack_tokens}) {
        if (tokens != nullptr) {
            for_each_token(tokens, ignore);
        }
    }
    load(input_form, input_text, nullptr, nullptr, ignore);
    load(stack_form, stack_text, nullptr, nullptr, ignore);

    if (check_options.reference != nullptr) {
        read_check_options();
        check_options.tsv = tsv;
        return against::check_against(described, load_stack, check_options);
    }
    if (batch_path != nullptr) {
        return batch::run_batch(described, batch_path, tsv, load_stack,
                                max_steps != 0 ? max_steps : default_budget);
    }
    const stack_aut::Run run{described.rules, load_configuration, nullptr, max_steps};
    if (document) {
        return trace_document::write(described, run,
                                     changes ? trace_document::Rows::with_changes
                                             : trace_document::Rows::as_printed);
    }
    if (html) {
        return trace_page::write(described, run, argv + 1, argc - 1);
    }
    latex_rows::Printer printer;
    stack_aut::run(run, printer);
    return printer.finish();
}

} // namespace trace_driver

// Trace driver: the command line read by the table of options, checked, loaded and handed to a
// mode.
#include "trace_driver.h"

#include "against.h"
#include "batch.h"
#include "document.h"
#include "escape.h"
#include "latex_rows.h"
#include "options.h"
#include "page.h"
#include "tokens.h"
#include "write_limits.h"

#include <algorithm>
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

// What the command line asked for, and what its numbers say.
options::Command_line asked;
long max_steps; // 0: no budget
against::Options check_options;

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

[[noreturn]] void refuse(const char* what, const char* text, std::size_t length, bool with_usage) {
    std::fprintf(stderr, "%s: %s", program->name, what);
    put_quoted(text, length);
    std::fputs("\n", stderr);
    if (with_usage) {
        options::put_help(stderr, *program);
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

// ---- Loading --------------------------------------------------------------

// Calls `each` with the symbol of every blank-separated token of `text`.
void for_each_token(const char* text, void (*each)(Symbol)) {
    Refusal refusal{};
    if (!tokens::read(program->vocabulary, program->markers_as_tokens, text, std::strlen(text),
                      each, refusal)) {
        refuse(refusal.problem, refusal.text, refusal.length, false);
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
    load(program->stack_form, asked.stack_text, asked.stack_tokens, program->stack,
         stack_aut::add_to_stack);
}

// The loading of the run the command line asks for.
void load_configuration(const void*) {
    stack_aut::init_stack_automaton();
    load(program->input_form, asked.input_text, asked.input_tokens, program->input,
         stack_aut::add_to_input);
    load_stack();
}

long budget_in(const char* text) {
    return options::number_in(program->name, "--max-steps", text, 0, options::most_steps);
}

// The options of a check against a reference; the longest word is what the input holds.
void read_check_options() {
    against::Options& o = check_options;
    against::read_numbers(program->name, asked, o);
    o.plan.budget = max_steps;
    o.plan.fixed_budget = asked.max_steps != nullptr;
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
    against::refuse_random_without_room(program->name, o.plan);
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

void put_help() { options::put_help(stdout, *program); }
void put_version() { std::printf("%s %s\n", program->name, program->version); }

// The description with what it leaves out filled in; a process may run several command
// lines, one after another (2sa checks many files), so nothing is left of the last one.
void describe(const Program& given, int argc, char** argv) {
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
    asked = options::Command_line{};
    max_steps = default_budget;
    check_options = against::Options{};
}

// Reads the arguments into `asked` by the table of options and the program's forms; help
// and the version are written at once, as the status to end with.
bool read_arguments(int argc, char** argv, int& status) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const options::Option* option = options::find(*program, arg);
        if (option != nullptr && std::strcmp(arg, "--help") == 0) {
            status = put_and_check(put_help);
            return false;
        }
        if (option != nullptr && std::strcmp(arg, "--version") == 0) {
            status = put_and_check(put_version);
            return false;
        }
        if (option != nullptr && option->flag != nullptr) {
            asked.*(option->flag) = true;
            continue;
        }
        const char** target = nullptr;
        if (option != nullptr && option->text != nullptr) {
            target = &(asked.*(option->text));
        } else if (offered(program->input_form) &&
                   std::strcmp(arg, program->input_form.option) == 0) {
            target = &asked.input_text;
        } else if (offered(program->stack_form) &&
                   std::strcmp(arg, program->stack_form.option) == 0) {
            target = &asked.stack_text;
        } else {
            refuse("unknown option", arg, std::strlen(arg), true);
        }
        if (i + 1 == argc) {
            refuse("missing argument of", arg, std::strlen(arg), true);
        }
        *target = argv[++i];
    }
    return true;
}

// Refuses what does not go together, and reads every text before the first row is printed.
void check_arguments() {
    const Form& input_form = program->input_form;
    const Form& stack_form = program->stack_form;
    if (asked.max_steps != nullptr) {
        max_steps = budget_in(asked.max_steps);
    }

    // Both forms of one side would leave it unclear which one counts.
    if (asked.input_text != nullptr && asked.input_tokens != nullptr) {
        refuse_together(input_form.option, "--input");
    }
    if (asked.stack_text != nullptr && asked.stack_tokens != nullptr) {
        refuse_together(stack_form.option, "--stack");
    }

    // A check brings its own words and has a report of its own.
    if (asked.reference != nullptr) {
        for (const char* other :
             {asked.input_tokens != nullptr ? "--input" : nullptr,
              asked.input_text != nullptr ? input_form.option : nullptr,
              asked.batch_path != nullptr ? "--batch" : nullptr,
              asked.changes ? "--changes" : nullptr, asked.rules ? "--rules" : nullptr}) {
            if (other != nullptr) {
                refuse_together("--against", other);
            }
        }
    } else {
        for (const char* needs :
             {asked.up_to != nullptr ? "--up-to" : nullptr,
              asked.random != nullptr ? "--random" : nullptr,
              asked.max_length != nullptr ? "--max-length" : nullptr,
              asked.seed != nullptr ? "--seed" : nullptr,
              asked.show != nullptr ? "--show" : nullptr,
              asked.reference_timeout != nullptr ? "--reference-timeout" : nullptr,
              asked.brief ? "--brief" : nullptr}) {
            if (needs != nullptr) {
                refuse_together(needs, "--against", "needs");
            }
        }
    }

    // A batch brings its own inputs and has a table of its own.
    if (asked.batch_path != nullptr) {
        for (const char* other :
             {asked.input_tokens != nullptr ? "--input" : nullptr,
              asked.input_text != nullptr ? input_form.option : nullptr,
              asked.document ? "--document" : nullptr, asked.html ? "--html" : nullptr}) {
            if (other != nullptr) {
                refuse_together("--batch", other);
            }
        }
    } else if (asked.tsv && asked.reference == nullptr) {
        refuse_together("--tsv", "--batch or --against", "needs");
    }

    // One form of output at a time; the marks of changes are the document's.
    if (asked.html && asked.document) {
        refuse_together("--html", "--document");
    }
    if (asked.changes && !asked.document) {
        refuse_together("--changes", "--document", "needs");
    }
    if (asked.rules && !asked.document) {
        refuse_together("--rules", "--document", "needs");
    }

    // Everything is read before the first row can be printed.
    for (const char* text : {asked.input_tokens, asked.stack_tokens}) {
        if (text != nullptr) {
            for_each_token(text, ignore);
        }
    }
    load(input_form, asked.input_text, nullptr, nullptr, ignore);
    load(stack_form, asked.stack_text, nullptr, nullptr, ignore);
}

// Hands the run, the batch or the check to its mode; returns the status to end with.
int dispatch(char** argv, int argc) {
    if (asked.reference != nullptr) {
        check_options.reference = asked.reference;
        check_options.brief = asked.brief;
        check_options.document = asked.document;
        check_options.html = asked.html;
        read_check_options();
        check_options.tsv = asked.tsv;
        return against::check_against(described, load_stack, check_options);
    }
    if (asked.batch_path != nullptr) {
        return batch::run_batch(described, asked.batch_path, asked.tsv, load_stack, max_steps);
    }
    const stack_aut::Run run{described.rules, load_configuration, nullptr, max_steps};
    if (asked.document) {
        return trace_document::write(described, run,
                                     asked.changes ? trace_document::Rows::with_changes
                                                   : trace_document::Rows::as_printed,
                                     asked.rules);
    }
    if (asked.html) {
        return trace_page::write(described, run, argv + 1, argc - 1);
    }
    latex_rows::Printer printer;
    const stack_aut::End end = stack_aut::run(run, printer);
    const int status = printer.finish();
    if (described.explain != nullptr) {
        described.explain(end);
    }
    return status;
}

} // namespace

int run_command_line(const Program& given, int argc, char** argv) {
    stack_aut::write_past_limits_as_errors();
    describe(given, argc, argv);
    int status = 0;
    if (!read_arguments(argc, argv, status)) {
        return status;
    }
    check_arguments();
    return dispatch(argv, argc);
}

} // namespace trace_driver

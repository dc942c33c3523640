// Options: the table of the trace tools' options, and the help and usage written from it.
#include "options.h"

#include "escape.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace options {

namespace {

using trace_driver::Form;
using trace_driver::Symbol;

// A line of help, cut where its buffer ends; the one a description is made in.
using Help_line = text::Text<4096>;
// Shared by the three functions below: each clears and refills it, so the view one returns holds
// until the next of them is called. put_help writes each description out before it asks for
// another. Being constinit, it needs no initialisation at run time.
constinit Help_line described{};

// The symbols' texts, blank-separated, the way a token option takes them.
Help_line& operator<<(Help_line& line, const Symbol* symbols) {
    // The array ends with a null symbol. The blank goes before each symbol but the first, so none
    // trails.
    for (const Symbol* s = symbols; *s != nullptr; ++s) {
        line << (s == symbols ? "" : " ") << *s;
    }
    return line;
}

std::string_view input_help(const Program& p) {
    described.clear();
    described << "input symbols, blank-separated";
    // A program without a default input gets the description without the bracket.
    if (p.input != nullptr) {
        described << " (default: \"" << p.input << "\")";
    }
    return described.text();
}

std::string_view stack_help(const Program& p) {
    described.clear();
    described << "symbols pushed above Z_0, bottom first";
    if (p.stack != nullptr) {
        described << " (default: \"" << p.stack << "\")";
    }
    return described.text();
}

std::string_view batch_help(const Program& p) {
    described.clear();
    // Names the program's own form option, so the help fits whatever that option is called.
    described << "run each line of FILE (- for standard input) as " << p.input_form.option
              << " takes it, and print one line of a table for each";
    return described.text();
}

using C = Command_line;

} // namespace

// A row holds the name, the argument's name, the Command_line member for a value or for a flag, to
// whom it is offered, the help text or the function that makes it, and then the argument's name
// and text for the usage. A row with a function leaves its help null. Rows for the usage alone
// have no member, as find() does not return them; --help and --version have none either, though
// find() does. The order here is the order in which help and usage print.
const Option table[] = {
    {"--check", "FILE", nullptr, nullptr, Offered::in_usage_only, nullptr, nullptr, nullptr,
     "read the rule file and report its problems, without a run"},
    {"--input", "TOKENS", &C::input_tokens, nullptr, Offered::always, nullptr, input_help, nullptr,
     "input symbols, blank-separated (default: the file's input)"},
    {"--stack", "TOKENS", &C::stack_tokens, nullptr, Offered::with_stack_tokens, nullptr,
     stack_help, nullptr, "symbols pushed above Z_0, bottom first (default: the file's)"},
    {"--word", "TEXT", nullptr, nullptr, Offered::in_usage_only, nullptr, nullptr, nullptr,
     "the input as written, one character a symbol (when every input symbol of the file is one "
     "character)"},
    {"--batch", "FILE", &C::batch_path, nullptr, Offered::with_input_form, nullptr, batch_help,
     nullptr, "with --word: run each line of FILE (- for standard input)"},
    {"--tsv", nullptr, nullptr, &C::tsv, Offered::listed_with_input_form,
     "with --batch: tab-separated values, no summary", nullptr, nullptr,
     "with --batch: tab-separated values, no summary"},
    {"--document", nullptr, nullptr, &C::document, Offered::always,
     "write a complete LaTeX document instead of the bare rows", nullptr, nullptr,
     "write a complete LaTeX document instead of the bare rows"},
    {"--changes", nullptr, nullptr, &C::changes, Offered::always,
     "with --document: mark in each row the stack symbols that changed and the heads that moved",
     nullptr, nullptr, "with --document: mark what changed in each row"},
    {"--rules", nullptr, nullptr, &C::rules, Offered::always,
     "with --document: a last column with the line of the rule that made each row's step, and "
     "those rules after the table (a program that names its rules, as a rule file)",
     nullptr, nullptr, "with --document: each row's rule by its line, the rules after the table"},
    {"--html", nullptr, nullptr, &C::html, Offered::always,
     "write a self-contained HTML page that steps through the run instead of the rows; with "
     "--against, both runs of the first disagreement side by side",
     nullptr, nullptr,
     "write a self-contained HTML page that steps through the run; with --against, both runs of "
     "the first disagreement\nside by side"},
    {"--diagram", "FORMAT", nullptr, nullptr, Offered::in_usage_only, nullptr, nullptr, nullptr,
     "write the file's state diagram instead of a run: tikz (with --document: a whole document), "
     "dot or svg"},
    {"--max-steps", "N", &C::max_steps, nullptr, Offered::always,
     "end a run that has not ended after N steps (default: 1000000; 0: no end)", nullptr, nullptr,
     "end a run that has not ended after N steps (default: 1000000)"},
    {"--against", "REFERENCE", &C::reference, nullptr, Offered::always,
     "check the program against REFERENCE (a rule file, or a program built on the trace driver) "
     "on every word up to a length, and report the first word on which they differ",
     nullptr, "REF",
     "check the file against REF (a rule file, or a program built on the trace driver) on every "
     "word up to a length, and report the first word on which they differ; before the files: one "
     "line for each file named or listed in LIST"},
    {"--exercise", "REFERENCE", nullptr, nullptr, Offered::in_usage_only, nullptr, nullptr, "REF",
     "first: write a page to hand out, the playground with the task of --task TEXT_FILE, the "
     "rule file of --start FILE and a Check against REF, held in the page"},
    {"--up-to", "N", &C::up_to, nullptr, Offered::always,
     "with --against: every word of length 0 to N (default: 8, or less where that makes more "
     "than a million words)",
     nullptr, nullptr, "with --against: every word of length 0 to N (default: 8)"},
    {"--random", "K", &C::random, nullptr, Offered::always,
     "with --against: and K random words longer than that", nullptr, nullptr,
     "with --against: and K random words longer than that"},
    {"--max-length", "L", &C::max_length, nullptr, Offered::always,
     "with --random: of at most L symbols (default: 20)", nullptr, nullptr,
     "with --random: of at most L symbols (default: 20)"},
    {"--seed", "S", &C::seed, nullptr, Offered::always,
     "with --random: the seed of the words drawn (default: 1)", nullptr, nullptr,
     "with --random: the seed of the words drawn (default: 1)"},
    {"--show", "N", &C::show, nullptr, Offered::always,
     "with --against: list the first N disagreements (default: 1)", nullptr, nullptr,
     "with --against: list the first N disagreements"},
    {"--brief", nullptr, nullptr, &C::brief, Offered::always,
     "with --against: one line, the program's name and whether it agrees, or its first "
     "counterexample",
     nullptr, nullptr, "with --against: one line, agrees or the first counterexample"},
    {"--reference-timeout", "SECONDS", &C::reference_timeout, nullptr, Offered::always,
     "with --against: how long a program as REFERENCE may take to answer a word, or to end "
     "(default: 5)",
     nullptr, nullptr,
     "with --against: how long a program as REF may take to answer a word, or to end (default: "
     "5)"},
    {"--help", nullptr, nullptr, nullptr, Offered::always, "show this help", nullptr, nullptr,
     "show this help (2sa FILE --help: the file's own)"},
    {"--version", nullptr, nullptr, nullptr, Offered::always, "show the version", nullptr, nullptr,
     "show the version"},
};
const int table_size = static_cast<int>(std::size(table));

namespace {

// Whether `program` reads the option, and whether its help lists it.
bool offered_to(const Option& option, const Program& program) {
    // Decides what find() accepts. --tsv is accepted from a program without an input form too;
    // listed_for() is what keeps it out of that program's help.
    switch (option.offered) {
    case Offered::always:
    case Offered::listed_with_input_form:
        return true;
    case Offered::with_stack_tokens:
        return program.takes_stack_tokens;
    case Offered::with_input_form:
        return program.input_form.read != nullptr;
    case Offered::in_usage_only:
        // Such a row is written by put_usage_rows, and neither found nor listed for a program.
        return false;
    }
    return false;
}

bool listed_for(const Option& option, const Program& program) {
    // The two answers differ for this one value: the option is read everywhere but shown just
    // where the program has an input form.
    return option.offered == Offered::listed_with_input_form ? program.input_form.read != nullptr
                                                             : offered_to(option, program);
}

// A form is offered when it has both a name and a reader.
bool form_offered(const Form& form) { return form.read != nullptr && form.option != nullptr; }

// Writes `text` from column `at` on, breaking lines between words before column 80, and
// where it holds a "\n", and starting each further line at column `indent`.
void put_wrapped(std::FILE* to, std::string_view text, std::size_t at, std::size_t indent) {
    // `at` is the column reached so far. Each turn writes one word and drops it together with the
    // blank or newline after it.
    while (!text.empty()) {
        // With no blank or newline left, find_first_of gives npos, and the minimum makes the word
        // the whole rest.
        const std::size_t word = std::min(text.find_first_of(" \n"), text.size());
        // The 1 is the blank before the word: from column 70 a word of 9 ends at 80 and fits,
        // while one of 10 goes to the next line. A word at the start of a line is written however
        // long it is, since a break would gain it no room.
        if (at > indent && at + 1 + word > 80) {
            std::fprintf(to, "\n%*s", static_cast<int>(indent), "");
            at = indent;
        } else if (at != indent) {
            std::fputc(' ', to);
            ++at;
        }
        std::fwrite(text.data(), 1, word, to);
        at += word;
        text.remove_prefix(word);
        if (!text.empty() && text[0] == '\n') {
            // An empty string padded to `indent` gives the blanks that start the line. With `at`
            // back at the indent, the next word gets no blank before it.
            std::fprintf(to, "\n%*s", static_cast<int>(indent), "");
            at = indent;
        }
        // The text is empty after its last word, and removing a character from an empty view is
        // undefined; hence the minimum.
        text.remove_prefix(std::min<std::size_t>(1, text.size()));
    }
    std::fputc('\n', to);
}

void put_option(std::FILE* to, const char* option, const char* argument, std::string_view help) {
    char head[64];
    const int n =
        std::snprintf(head, sizeof head, "  %s%s%s", option, argument != nullptr ? " " : "",
                      argument != nullptr ? argument : "");
    const std::size_t width = 20;
    std::fputs(head, to);
    // snprintf returns the length the head would have uncut, or a negative number on failure,
    // which counts as 0 here.
    std::size_t at = static_cast<std::size_t>(std::max(n, 0));
    // At least two blanks part the head from its help. "  --input TOKENS" is 16 long and is padded
    // by 4 to column 20; "  --against REFERENCE" is 21 long, so its help starts on the next line.
    if (at + 2 > width) {
        std::fprintf(to, "\n%*s", static_cast<int>(width), "");
    } else {
        std::fprintf(to, "%*s", static_cast<int>(width - at), "");
    }
    put_wrapped(to, help, width, width);
}

} // namespace

// Null both for an unknown name and for one this program does not take, so a caller cannot tell
// the two apart. The name must match whole: "--input=x" is not found.
const Option* find(const Program& program, const char* name) {
    for (const Option& option : table) {
        if (std::strcmp(option.name, name) == 0 && offered_to(option, program)) {
            return &option;
        }
    }
    return nullptr;
}

void put_help(std::FILE* to, const Program& p) {
    std::fprintf(to, "usage: %s [OPTION]...\n", p.name);
    std::fputs(p.purpose, to);
    std::fputs("\n", to);
    // The program's own ways to write input and stack come before the table's options.
    for (const Form& form : {p.input_form, p.stack_form}) {
        if (form_offered(form)) {
            // A missing help becomes an empty string, since a string_view must not be made from a
            // null pointer.
            put_option(to, form.option, form.argument, form.help != nullptr ? form.help : "");
        }
    }
    for (const Option& option : table) {
        if (listed_for(option, p)) {
            // describe is asked first because the rows that have it leave help null. Its view into
            // the shared buffer is used up by this call, before the next row refills it.
            put_option(to, option.name, option.argument,
                       option.describe != nullptr ? option.describe(p)
                                                  : std::string_view(option.help));
        }
    }
    // Put together in full before printing, because put_wrapped needs the whole text to choose its
    // line breaks. Text beyond the buffer's 4096 bytes is left out.
    Help_line tokens;
    tokens << p.vocabulary;
    if (p.markers_as_tokens) {
        tokens << ", and the engine's markers Z_0 \\cent \\$";
    }
    tokens << ".";
    std::fputs("Tokens:", to);
    // 7 is the width of "Tokens:", already written; further lines start at column 8, under the
    // first token.
    put_wrapped(to, tokens.text(), 7, 8);
}

// Goes through the whole table without asking what a program takes, since the usage speaks for no
// single one.
void put_usage_rows(std::FILE* to) {
    for (const Option& option : table) {
        put_option(to, option.name,
                   option.usage_argument != nullptr ? option.usage_argument : option.argument,
                   option.usage);
    }
}

// Returns just for a valid number; otherwise it writes a message and ends the process with the
// usage status.
long number_in(const char* tool, const char* option, const char* text, long least, long most) {
    long n = 0;
    const char* p = text;
    // Stops once `n` is above `most`, so a long row of digits does not go on growing it. With
    // `most` 20, "2059" stops at 205 with the 9 unread. `most` must leave room for one more digit
    // in a long.
    for (; *p >= '0' && *p <= '9' && n <= most; ++p) {
        n = n * 10 + (*p - '0');
    }
    // In order: no digit at all, as in an empty text or "-5"; something after the digits, as in
    // "12x"; out of range. Leading zeros are accepted, so "007" is 7.
    if (p == text || *p != '\0' || n < least || n > most) {
        // Enough of the text to recognise it; the rest is left out.
        constexpr std::size_t shown = 64;
        const std::size_t length = std::strlen(text);
        std::fprintf(stderr, "%s: %s: not a number from %ld to %ld: '", tool, option, least, most);
        // Escaped, because the text is whatever was typed on the command line and goes to the
        // terminal.
        text::put_escaped(stderr, std::string_view(text, std::min(length, shown)));
        std::fputs(length > shown ? "...'\n" : "'\n", stderr);
        std::exit(trace_driver::exit_usage);
    }
    return n;
}

} // namespace options

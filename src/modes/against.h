// Against: the check of a trace tool's rule program against a reference, from the command line.
#pragma once

#include "check.h"
#include "document.h"
#include "options.h"
#include "program.h"
#include "trace_tool.h"

#include <string_view>

namespace against {

struct Options {
    const char* reference = nullptr; // a rule file, or a program built on the trace driver
    check::Plan plan;
    bool up_to_given = false;
    int show = 1;
    bool tsv = false;
    bool brief = false;    // one line: agrees, or the first counterexample
    bool document = false; // both runs of the first disagreement, one after the other
    bool html = false;     // both runs of the first disagreement, side by side
    // How long a program as reference may take to answer: a word's run of its own, or
    // the next line of its batch.
    long reference_timeout = 5; // seconds
};

// The longest words a check may run: the input keeps room for its two markers.
constexpr int most_length = check::max_word;
// The most words a check runs; an --up-to that asks for more is refused.
constexpr long most_words = 100000000;

// Whether the reference at `path` is a program to run rather than a rule file to read: an
// executable regular file whose name does not end in ".2sa".
bool is_executable(const char* path);

// Reads the rule file at `path` as a check's reference into `into`, what is wrong with it
// said on standard error as 2sa says it of a rule file: 0, 66 when it cannot be read (or
// is no regular file), 65 when it has problems.
int read_reference(const char* path, rule_files::Rule_file& into);

// Reads the numbers of a check that `asked` gives into `into`: its words' lengths, count
// and seed, --show and --reference-timeout; a number out of its range is refused in
// `tool`'s name.
void read_numbers(const char* tool, const options::Command_line& asked, Options& into);

// Whether a program built on the trace driver reads a line of its batch one character a
// symbol, as --word does, by its `help`: its input form comes first among the options.
bool batch_reads_words(std::string_view help);

// Refuses, in `tool`'s name, random words where `plan` leaves no length for them.
void refuse_random_without_room(const char* tool, const check::Plan& plan);

// What a program as reference answers about a word: the word's place among those asked,
// its result, and its kind and code in the one form its answer takes (Form::none: it
// cannot be asked about the word).
using Take = void (*)(long place, const outcome::Result& result, const check::Compact& answer);

// Asks the program `asked.reference` about the `count` words of `asked.plan` numbered in
// `words`, over `alphabet`, as a check asks it: a line of its batch, or a run of its own.
// A reference that does not answer as it should is said in `tool`'s name, to the refusal
// hook where one is set, else to standard error, and the process ends (65).
void ask_reference(const char* tool, const Options& asked, const stack_aut::Symbol* alphabet,
                   const long* words, long count, Take take);
// Where a refusal of the reference goes instead of standard error.
void on_refusal(void (*say)(std::string_view message));

// The program's run on a word within `budget`, into `result`, as far as agreement with
// an answer in `form` goes.
check::Compact program_compact(const check::Mapped_side& side, const check::Word& w, long budget,
                               check::Form form, outcome::Result& result);

// Checks the rule program of `program`, on the stack `load_stack` pushes, against the
// reference, and writes the report. Returns 0 when they agree, 1 when they do not or
// some word was not compared whole, 64 when the reference's input symbols differ, 65
// when it cannot be read or, a program, does not answer as it should (named), 66 when
// it cannot be read at all, 71 when no process can be had, 3 on a write error.
int check_against(const trace_driver::Program& program, void (*load_stack)(),
                  const Options& options);

} // namespace against

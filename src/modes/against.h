// Against: the check of a trace tool's rule program against a reference, from the command line.
#pragma once

#include "check.h"
#include "document.h"
#include "options.h"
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

// Reads the numbers of a check that `asked` gives into `into`: its words' lengths, count
// and seed, --show and --reference-timeout; a number out of its range is refused in
// `tool`'s name.
void read_numbers(const char* tool, const options::Command_line& asked, Options& into);

// Whether a program built on the trace driver reads a line of its batch one character a
// symbol, as --word does, by its `help`: its input form comes first among the options.
bool batch_reads_words(std::string_view help);

// Refuses, in `tool`'s name, random words where `plan` leaves no length for them.
void refuse_random_without_room(const char* tool, const check::Plan& plan);

// What a check came to, for a caller that writes a report of its own: the words' plan,
// the summary and the results of the disagreements shown.
struct Findings {
    check::Plan plan;
    check::Summary summary;
    check::Shown shown[check::most_shown];
};
// From now on check_against fills `into`, where it is not null, instead of writing its
// report, and returns as it would.
void keep_findings(Findings* into);

// Checks the rule program of `program`, on the stack `load_stack` pushes, against the
// reference, and writes the report. Returns 0 when they agree, 1 when they do not or
// some word was not compared whole, 64 when the reference's input symbols differ, 65
// when it cannot be read or, a program, does not answer as it should (named), 66 when
// it cannot be read at all, 71 when no process can be had, 3 on a write error.
int check_against(const trace_driver::Program& program, void (*load_stack)(),
                  const Options& options);

} // namespace against

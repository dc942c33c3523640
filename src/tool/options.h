// Options: what a trace tool's command line asks for, the one table of its options, its help.
#pragma once

#include "trace_tool.h"

#include <climits>
#include <cstdio>
#include <string_view>

namespace options {

using trace_driver::Program;

// What a command line asked for; a null text: not given, so the built-in symbols.
struct Command_line {
    const char* input_tokens = nullptr; // --input
    const char* stack_tokens = nullptr; // --stack
    const char* input_text = nullptr;   // the program's input form, such as --statement
    const char* stack_text = nullptr;   // its stack form, such as --declare
    const char* batch_path = nullptr;
    const char* max_steps = nullptr;
    const char* reference = nullptr; // --against
    const char* up_to = nullptr;
    const char* random = nullptr;
    const char* max_length = nullptr;
    const char* seed = nullptr;
    const char* show = nullptr;
    const char* reference_timeout = nullptr;
    bool document = false;
    bool changes = false;
    bool rules = false;
    bool html = false;
    bool tsv = false;
    bool brief = false;
};

// Where an option is offered.
enum class Offered {
    always,
    with_stack_tokens,      // by a program that takes --stack
    with_input_form,        // by a program with a reader of its own for the input, as --batch
    listed_with_input_form, // always, but listed only where --batch is, as --tsv
    in_usage_only,          // listed by 2sa's usage alone, and read before the command line
};

// One row of the table: what it sets, and how the help of a trace tool and the usage of 2sa
// show it. A help made from the program's description has `describe` instead of `help`.
struct Option {
    const char* name;
    const char* argument;            // null: a flag
    const char* Command_line::*text; // what a valued option sets
    bool Command_line::*flag;        // what a flag sets
    Offered offered;
    const char* help; // in a trace tool's --help
    std::string_view (*describe)(const Program&);
    const char* usage_argument; // in 2sa's usage; null: the argument above
    const char* usage;          // in 2sa's usage; "\n" breaks its line there
};

// Every option in the order 2sa's usage lists them; a trace tool's --help lists its input
// and stack forms first, then the rows offered to it.
extern const Option table[];
extern const int table_size;

// The row named `name` that `program` offers, or null; the forms are not rows.
const Option* find(const Program& program, const char* name);

// A whole number from `least` to `most` given to `option`; any other text is refused, in
// `tool`'s name with the range, and the tool ends with status 64.
long number_in(const char* tool, const char* option, const char* text, long least, long most);

// The most steps a budget may have: 10^12, or what a long holds where it is less.
constexpr long most_steps =
    static_cast<long>(1000000000000LL <= LONG_MAX ? 1000000000000LL : LONG_MAX);

// Writes a trace tool's --help for `program`, made from the table.
void put_help(std::FILE* to, const Program& program);

// Writes every row of the table as 2sa's usage shows it.
void put_usage_rows(std::FILE* to);

} // namespace options

// The playground engine: the page's texts run by a rule program or a rule file, or checked.
#include "anbncn_tool.h"
#include "assignment_tool.h"
#include "batch_line.h"
#include "check.h"
#include "diagram.h"
#include "document.h"
#include "first_difference.h"
#include "interpreter.h"
#include "js_text.h"
#include "latex_rows.h"
#include "letters.h"
#include "reader.h"
#include "run_errors.h"
#include "runs.h"
#include "step_records.h"
#include "tokens.h"
#include "tsv.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

using stack_aut::Symbol;
using trace_driver::Reader;
using trace_driver::Refusal;

// A rule program the page can pick, with the options its trace tool reads texts with.
struct Example {
    const char* name;
    const char* tool; // the trace tool's name, for messages as it writes them
    const stack_aut::Rules* rules;
    const char* input_option;
    Reader read_input;
    const Symbol* built_in_input;
    const char* stack_option; // null: the program takes no stack
    Reader read_stack;
    const Symbol* built_in_stack;
};

// A compiled rule program as its trace tool describes itself.
Example example_of(const char* name, const trace_driver::Program& tool) {
    return {name,
            tool.name,
            tool.rules,
            tool.input_form.option,
            tool.input_form.read,
            tool.input,
            tool.stack_form.option,
            tool.stack_form.read,
            tool.stack};
}

// ---- The rule file ---------------------------------------------------------------

// The last rule file read, which the page writes into its `file` room, and the reference
// a check runs it against. Far too large for the stack.
constinit rule_files::Rule_file program;
bool program_read;         // read without an error, so that it may run
std::size_t program_bytes; // how much of its room the page wrote, the file's bytes
constinit rule_files::Rule_file reference;
bool reference_read;
char reference_name[256]; // as the report names it, written by the page

// The file whose symbols the readers below take: the one the run is of.
const rule_files::Rule_file* reading = &program;

// --word as 2sa reads it.
bool read_word(const char* text, std::size_t length, void (*emit)(Symbol), Refusal& refusal) {
    return rule_files::read_word(*reading, text, length, emit, refusal);
}

// Blank-separated tokens, each the text of a symbol of the file or a marker, as --input
// and --stack take them.
bool read_tokens(const char* text, std::size_t length, void (*emit)(Symbol), Refusal& refusal) {
    return tokens::read(reading->vocabulary, true, text, length, emit, refusal);
}

Example examples[] = {
    example_of("assignment", assignment_tool::description),
    example_of("anbncn", anbncn_tool::description),
    // Its forms are the rule file's, set when it is read.
    {"rule file", "2sa", &program.as_rules, "--input", read_tokens, program.input, "--stack",
     read_tokens, program.stack},
    {"reference", "2sa", &reference.as_rules, "--input", read_tokens, reference.input, "--stack",
     read_tokens, reference.stack},
};
constexpr int example_count = static_cast<int>(std::size(examples));
constexpr int rule_file = 2;
constexpr int reference_file = 3;

// The file of example `i`, null for a compiled one.
rule_files::Rule_file* file_of(int i) {
    return i == rule_file ? &program : i == reference_file ? &reference : nullptr;
}

// The texts the page writes: the input, then the stack, as people write them; the rule
// file goes into the program's own room.
constexpr std::size_t text_capacity = 1 << 17;
char texts[2][text_capacity];

// ---- The JSON the page reads ---------------------------------------------------

// A run of a million steps with a shallow stack fits; a run past this keeps its first
// steps, says it is cut, and still ends with its end, for which `reserve` stays free.
constexpr std::size_t json_capacity = 1 << 25;
constexpr std::size_t reserve = 1 << 16;
char json[json_capacity];
std::size_t json_length;
std::size_t json_limit; // where the current record must stop
bool overflowed;        // the current record passed json_limit

void put(const char* bytes, std::size_t length) {
    if (length > json_limit - json_length) {
        overflowed = true;
        return;
    }
    std::memcpy(json + json_length, bytes, length);
    json_length += length;
}
void put(std::string_view text) { put(text.data(), text.size()); }
void put_string(std::string_view text) { js_text::put_string(text, put); }

template <typename Number>
void put_number(Number n) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    put(digits, static_cast<std::size_t>(r.ptr - digits));
}

void start_json() {
    json_length = 0;
    json_limit = json_capacity;
    overflowed = false;
}

// ---- The observer --------------------------------------------------------------

// The page's worker reads a long run's records while it goes on: every `told_every` steps
// the module tells it how far the JSON is written, each step's records whole by then.
extern "C" __attribute__((import_module("env"), import_name("tsa_written"))) void
tsa_written(int length);
constexpr std::size_t told_every = 8192;
std::size_t records_start; // where the current run's records begin in the JSON

// The steps as the trace page has them, one record a line, as long as they fit; the
// LaTeX rows to standard output when asked for, and what the tool says at the end.
class Steps final : public stack_aut::Observer {
  public:
    void step(const stack_aut::Step& step) override {
        record([&] { records_.step(step); });
        if (++steps_ % told_every == 0 && !cut_) {
            tsa_written(static_cast<int>(json_length));
        }
        if (rows_) {
            latex_rows::write_row(stdout, step);
        }
    }
    void end(const stack_aut::End& end) override {
        if (end.how == stack_aut::Ending::ko) {
            record([&] { records_.end(end); });
            if (rows_) {
                latex_rows::write_error_row(stdout, end);
            }
        }
        std::fflush(stdout);
        latex_rows::say_end(end);
    }
    void start(bool rows) {
        cut_ = false;
        rows_ = rows;
        steps_ = 0;
    }
    bool cut() const { return cut_; }

  private:
    // Puts a step's records by `write`, or nothing when they do not fit before the
    // reserve; then nothing more of the run, whose records are cut there.
    template <typename Write>
    void record(Write write) {
        if (cut_) {
            return;
        }
        const std::size_t start = json_length;
        json_limit = json_capacity - reserve;
        write();
        if (overflowed) {
            json_length = start;
            overflowed = false;
            cut_ = true;
        }
        json_limit = json_capacity;
    }

    step_records::Writer records_{put, step_records::Notation::json};
    bool cut_ = false;
    bool rows_ = false; // whether the LaTeX rows go to standard output
    std::size_t steps_ = 0;
};

Steps steps;

// ---- Loading ---------------------------------------------------------------------

// What the next run loads: a side's text, or its built-in symbols when `length` is
// negative.
struct Side {
    Reader read;
    const char* text;
    int length;
    const Symbol* built_in;
};
struct Load {
    Side input;
    Side stack;
};
Load asked;

void ignore(Symbol) {}

void load_side(const Side& side, void (*add)(Symbol)) {
    if (side.length >= 0 && side.read != nullptr) {
        Refusal refusal{};
        side.read(side.text, static_cast<std::size_t>(side.length), add, refusal);
    } else if (side.built_in != nullptr) {
        for (const Symbol* s = side.built_in; *s != nullptr; ++s) {
            add(*s);
        }
    }
}

void load(const void*) {
    stack_aut::init_stack_automaton();
    load_side(asked.input, stack_aut::add_to_input);
    load_side(asked.stack, stack_aut::add_to_stack);
}

// Reads a side once for its refusal alone: the run reads it again into the engine,
// whose own capacity checks then end the run as they would in the trace tool.
bool readable(const Example& example, const char* option, const Side& side) {
    Refusal refusal{};
    if (side.length < 0 || side.read == nullptr ||
        side.read(side.text, static_cast<std::size_t>(side.length), ignore, refusal)) {
        return true;
    }
    put(",\"refused\":{\"option\":");
    put_string(option);
    put(",\"problem\":");
    put_string(refusal.problem);
    put(",\"text\":");
    put_string(std::string_view(refusal.text, refusal.length));
    put(",\"column\":");
    put_number(refusal.column);
    put(",\"tool\":");
    put_string(example.tool);
    put(",\"tokens\":");
    // The tools name no option or column for a token they do not know.
    put(side.read == read_tokens ? "true" : "false");
    put("}}");
    return false;
}

void put_head(const Example& example) {
    put("{\"program\":");
    put_string(example.tool);
    put(",\"states\":[");
    const char* const* names = example.rules->state_names;
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
        put(i == 0 ? "" : ",");
        put_string(names[i]);
    }
    put("]");
    if (example.rules->rule_source != nullptr) {
        put(",\"rules\":");
        step_records::write_rules(*example.rules, put, step_records::Notation::json);
    }
}

// Reads the first `length` bytes of example `i`'s file room as the rule file `path`, its
// problems to standard error, and sets the example's forms; the JSON of tsa_read_rules.
int read_file(int i, const char* path, int length, bool& read) {
    rule_files::Rule_file& file = *file_of(i);
    const auto bytes = static_cast<std::size_t>(
        std::clamp(length, 0, static_cast<int>(rule_files::max_file_bytes)));
    const rule_files::Report report = rule_files::read(path, file.file, bytes, file, stderr);
    read = report.errors == 0;
    if (&file == &program) {
        program_bytes = bytes;
    }
    Example& e = examples[i];
    const bool word = read && rule_files::word_offered(file);
    e.input_option = word ? "--word" : "--input";
    e.read_input = word ? read_word : read_tokens;
    e.built_in_input = file.has_input ? file.input : nullptr;
    e.built_in_stack = file.has_stack ? file.stack : nullptr;
    start_json();
    put("{\"errors\":");
    put_number(report.errors);
    put(",\"warnings\":");
    put_number(report.warnings);
    put(",\"name\":");
    put_string(read && file.name != nullptr ? file.name : "");
    put(",\"purpose\":");
    put_string(read && file.purpose != nullptr ? file.purpose : "");
    put(",\"word\":");
    put(word ? "true" : "false");
    for (const auto& [key, symbols] :
         {std::pair{",\"input\":", e.built_in_input}, std::pair{",\"stack\":", e.built_in_stack}}) {
        put(key);
        if (!read || symbols == nullptr) {
            put("null");
            continue;
        }
        put("[");
        for (const Symbol* sym = symbols; *sym != nullptr; ++sym) {
            put(sym == symbols ? "" : ",");
            // The word's symbols as --word types them.
            const char typed[2] = {
                word && symbols == e.built_in_input ? rule_files::typed_with(file, *sym) : '\0',
                '\0'};
            put_string(typed[0] != '\0' ? typed : *sym);
        }
        put("]");
    }
    put("}");
    return report.errors;
}

// Standard output goes to the page through fd_write in a few large pieces.
char stdout_buffer[1 << 16];

void buffer_stdout() {
    static bool buffered;
    if (!buffered) {
        buffered = true;
        std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
}

// Sets up a run of example `i` on the page's texts, or writes why it cannot be and sets
// `status`: the example, or null.
const Example* runnable(int i, int input_length, int stack_length, int& status) {
    start_json();
    if (i < 0 || i >= example_count) {
        put("{\"refused\":{\"option\":\"\",\"problem\":\"no such example\",\"text\":\"\","
            "\"column\":0,\"tool\":\"\"}}");
        status = trace_driver::exit_usage;
        return nullptr;
    }
    if ((i == rule_file && !program_read) || (i == reference_file && !reference_read)) {
        put("{\"refused\":{\"option\":\"\",\"problem\":\"no rule file read without errors\","
            "\"text\":\"\",\"column\":0,\"tool\":\"2sa\",\"tokens\":true}}");
        status = trace_driver::exit_data;
        return nullptr;
    }
    const Example& e = examples[i];
    if (file_of(i) != nullptr) {
        reading = file_of(i);
    }
    const auto capped = [](int length) {
        return std::min(length, static_cast<int>(text_capacity));
    };
    asked = {{e.read_input, texts[0], capped(input_length), e.built_in_input},
             {e.read_stack, texts[1], e.stack_option != nullptr ? capped(stack_length) : -1,
              e.built_in_stack}};
    put_head(e);
    if (!readable(e, e.input_option, asked.input) ||
        !readable(e, e.stack_option != nullptr ? e.stack_option : "", asked.stack)) {
        status = trace_driver::exit_usage;
        return nullptr;
    }
    return &e;
}

// ---- A batch -----------------------------------------------------------------

// The stack of a batch's every line: the page's.
void load_batch_stack() { load_side(asked.stack, stack_aut::add_to_stack); }

// The batch under way: how it runs a line, its lines, the next one, and the results so far.
struct Batch {
    batch_line::Runner runner = {};
    std::string_view lines;
    std::size_t at = 0;
    std::size_t number = 0;
    batch_line::Counts counts = {};
};
Batch batch;

// ---- A check -------------------------------------------------------------------

void load_file_stack(const void* self) {
    const auto* file = static_cast<const rule_files::Rule_file*>(self);
    if (file->has_stack) {
        for (const Symbol* s = file->stack; *s != nullptr; ++s) {
            stack_aut::add_to_stack(*s);
        }
    }
}

check::Side side_of(const rule_files::Rule_file& file, const char* name) {
    return {name, &file.as_rules, file.has_alphabet ? file.alphabet : file.vocabulary, &file,
            load_file_stack};
}

// The words a check in the page takes at most: a million run in a few seconds.
constexpr long most_page_words = 1000000;
check::Side mine;
check::Side theirs;
check::Plan plan;
check::Summary summary;
long next_word;
check::Shown first_shown[1];

// ---- Both runs of a word ------------------------------------------------------

// The loads of the rule file's run and the reference's, each on its own stack.
Load pair_loads[2];

void load_pair(const void* self) {
    const auto* which = static_cast<const Load*>(self);
    reading = which == &pair_loads[0] ? &program : &reference;
    asked = *which;
    load(nullptr);
}

} // namespace

// ---- What the page calls -----------------------------------------------------------

extern "C" {

// The room for text `slot` (0: the input, 1: the stack, 2: a rule file, 3: the reference
// rule file, 4: the reference's name) and how many bytes it holds.
__attribute__((export_name("tsa_text"))) char* tsa_text(int slot) {
    switch (slot) {
    case 2:
        return program.file;
    case 3:
        return reference.file;
    case 4:
        return reference_name;
    default:
        return texts[slot == 0 ? 0 : 1];
    }
}
__attribute__((export_name("tsa_text_capacity"))) int tsa_text_capacity(int slot) {
    switch (slot) {
    case 2:
    case 3:
        return static_cast<int>(rule_files::max_file_bytes);
    case 4:
        return static_cast<int>(sizeof reference_name - 1);
    default:
        return static_cast<int>(text_capacity);
    }
}

/*
 * Reads the first `length` bytes of text 2 as the rule file "rules.2sa", whose problems
 * go to standard error as 2sa writes them, and makes it the rule file program when it
 * has no error. Writes as JSON
 *
 *   {"errors":N,"warnings":N,"name":NAME,"purpose":TEXT,"word":BOOL,
 *    "input":[SYMBOL...],"stack":[SYMBOL...]}
 *
 * with the built-in input and stack, null when the file gives none; "word" when the
 * example's input is --word. Returns the number of errors.
 */
__attribute__((export_name("tsa_read_rules"))) int tsa_read_rules(int length) {
    return read_file(rule_file, "rules.2sa", length, program_read);
}

// The state diagram of the rule file program, as its page draws it (diagram.h): writes
// what the page lays out and lights as JSON, null when no file was read without errors.
// Returns 1 when it is written.
__attribute__((export_name("tsa_diagram"))) int tsa_diagram() {
    static diagram::Graph graph;
    start_json();
    if (!program_read) {
        put("null");
        return 0;
    }
    diagram::describe(program, std::string_view(program.file, program_bytes), graph);
    if (!diagram::put_page_data(graph, put)) {
        start_json();
        put("null");
        return 0;
    }
    return 1;
}

// The same for text 3 as the reference of a check, named by the first `name_length`
// bytes of text 4; it runs as example 3.
__attribute__((export_name("tsa_read_reference"))) int tsa_read_reference(int length,
                                                                          int name_length) {
    const auto n = static_cast<std::size_t>(
        std::clamp(name_length, 0, static_cast<int>(sizeof reference_name - 1)));
    reference_name[n] = '\0';
    return read_file(reference_file, reference_name, length, reference_read);
}

// Where the records of the last run begin in its JSON: what is before them is its head,
// `,"lines":[` last.
__attribute__((export_name("tsa_json_records"))) int tsa_json_records() {
    return static_cast<int>(records_start);
}

// The JSON the last call wrote, and its length in bytes.
__attribute__((export_name("tsa_json"))) const char* tsa_json() { return json; }
__attribute__((export_name("tsa_json_length"))) int tsa_json_length() {
    return static_cast<int>(json_length);
}

// Writes the examples as JSON: [{"name","tool","input","stack"}...], stack null when
// the program takes none. Returns how many there are.
__attribute__((export_name("tsa_examples"))) int tsa_examples() {
    start_json();
    put("[");
    for (int i = 0; i < example_count; ++i) {
        const Example& e = examples[i];
        put(i == 0 ? "{\"name\":" : ",\n{\"name\":");
        put_string(e.name);
        put(",\"tool\":");
        put_string(e.tool);
        put(",\"input\":");
        put_string(e.input_option);
        put(",\"stack\":");
        if (e.stack_option != nullptr) {
            put_string(e.stack_option);
        } else {
            put("null");
        }
        put("}");
    }
    put("]");
    return example_count;
}

/*
 * Runs example `example` on the first `input_length` bytes of text 0 and the first
 * `stack_length` of text 1 (negative: the built-in symbols), at most `budget` steps
 * (0: no budget). With `rows` the LaTeX rows go to standard output, as the trace tool
 * writes them; a deep run's are megabytes, which showing a run does not need. What the
 * tool says at the end goes to standard error. The JSON:
 *
 *   {"program":TOOL,"states":[NAME...],"lines":[RECORD...],"cut":BOOL,
 *    "end":{"status":N,"signal":0,"error":MESSAGE,"budget":STEPS_WHEN_SPENT_ELSE_0,
 *           "loop":ROW_REPEATED_WHEN_IT_LOOPS_ELSE_-1}}
 *   {"program":TOOL,"states":[...],"refused":{"option","problem","text","column","tool"}}
 *
 * with the records of the trace page. Returns the exit status the tool would have.
 */
__attribute__((export_name("tsa_run"))) int tsa_run(int example, int input_length, int stack_length,
                                                    int budget, int rows) {
    buffer_stdout();
    int status = 0;
    const Example* e = runnable(example, input_length, stack_length, status);
    if (e == nullptr) {
        return status;
    }
    put(",\"lines\":[");
    records_start = json_length;
    steps.start(rows != 0);
    const stack_aut::End end =
        stack_aut::run({e->rules, load, nullptr, budget > 0 ? budget : 0}, steps);
    // A rule file's refusal is said at its rule, as 2sa says it.
    if (const rule_files::Rule_file* file = file_of(example)) {
        rule_files::explain(stderr, file == &program ? "rules.2sa" : reference_name, *file, end);
    }
    put("],\"cut\":");
    put(steps.cut() ? "true" : "false");
    put(",\"end\":{\"status\":");
    put_number(stack_aut::status_of(end.how));
    put(",\"signal\":0,\"error\":");
    put_string(end.how == stack_aut::Ending::compiler_error
                   ? latex_rows::message_text(end.format, end.operand)
                   : std::string_view());
    put(",\"budget\":");
    put_number(end.how == stack_aut::Ending::budget_spent ? end.steps : 0);
    put(",\"loop\":");
    put_number(end.how == stack_aut::Ending::loops ? end.loop_from : -1);
    put("}}");
    return stack_aut::status_of(end.how);
}

// The same run as --document writes it, to standard output; the JSON is tsa_run's
// without its lines. Returns the exit status the tool would have.
__attribute__((export_name("tsa_document"))) int tsa_document(int example, int input_length,
                                                              int stack_length, int budget) {
    buffer_stdout();
    int status = 0;
    const Example* e = runnable(example, input_length, stack_length, status);
    if (e == nullptr) {
        return status;
    }
    put("}");
    const trace_driver::Program described{.state_names = e->rules->state_names, .rules = e->rules};
    return trace_document::write(described, {e->rules, load, nullptr, budget > 0 ? budget : 0});
}

/*
 * Starts a batch: each line of the first `lines_length` bytes of text 0 run as --batch
 * runs it, on the stack of text 1, each within `budget` steps, by tsa_batch_some. The
 * header of --batch --tsv goes to standard output; the JSON is tsa_run's head, or its
 * refusal of the stack. Returns 0 when it starts, else the exit status of the tool.
 */
__attribute__((export_name("tsa_batch"))) int tsa_batch(int example, int lines_length,
                                                        int stack_length, int budget) {
    buffer_stdout();
    int status = 0;
    const Example* e = runnable(example, 0, stack_length, status);
    if (e == nullptr) {
        return status;
    }
    put("}");
    // As 2sa offers --batch: only where the input has a reader of its own, as --word.
    if (e->read_input == read_tokens) {
        std::fprintf(stderr, "%s: unknown option '--batch'\n", e->tool);
        return trace_driver::exit_usage;
    }
    batch =
        Batch{{e->rules, e->read_input, load_batch_stack, budget > 0 ? budget : 1},
              std::string_view(texts[0], static_cast<std::size_t>(std::clamp(
                                             lines_length, 0, static_cast<int>(text_capacity))))};
    tsv::put_header(stdout);
    return 0;
}

// Runs the next lines of the batch until their rows pass `rows` or the lines end, each a
// line of --batch --tsv on standard output. Returns 1 while lines are left, else 0.
__attribute__((export_name("tsa_batch_some"))) int tsa_batch_some(int rows) {
    std::size_t spent = 0;
    while (batch.at < batch.lines.size() && spent <= static_cast<std::size_t>(std::max(rows, 0))) {
        std::size_t end = batch.lines.find('\n', batch.at);
        end = end == std::string_view::npos ? batch.lines.size() : end;
        std::string_view line = batch.lines.substr(batch.at, end - batch.at);
        batch.at = end + 1;
        ++batch.number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (batch_line::is_skipped(line)) {
            continue;
        }
        static outcome::Result result;
        batch_line::run_line(batch.runner, line, result);
        spent += result.rows + 1;
        ++batch.counts[static_cast<int>(result.kind)];
        tsv::put_line(stdout, batch.number, line, result);
    }
    std::fflush(stdout);
    return batch.at < batch.lines.size() ? 1 : 0;
}

// Ends the batch: the table's line of counts to standard error. Returns its exit status.
__attribute__((export_name("tsa_batch_end"))) int tsa_batch_end() {
    batch_line::put_counts(stderr, batch.counts);
    return batch_line::status(batch.counts);
}

/*
 * The first difference of the rule file's run (example 2) and the reference's (example
 * 3) on the first `input_length` bytes of text 0, each on its file's own stack, the file's
 * within `budget` steps and the reference's within `reference_budget`, as the page of
 * --against says it: {"row":N,"sentence":TEXT}, row -1 when they show the same rows; null
 * when either cannot run. Returns the row.
 */
__attribute__((export_name("tsa_difference"))) int tsa_difference(int input_length, int budget,
                                                                  int reference_budget) {
    int status = 0;
    const Example* runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i] = runnable(rule_file + i, input_length, -1, status);
        pair_loads[i] = asked;
    }
    start_json();
    if (runs[0] == nullptr || runs[1] == nullptr) {
        put("null");
        return -1;
    }
    const check::Difference d = check::first_difference(
        {runs[0]->rules, load_pair, &pair_loads[0], std::max(budget, 0)},
        {runs[1]->rules, load_pair, &pair_loads[1], std::max(reference_budget, 0)});
    start_json();
    put("{\"row\":");
    put_number(d.row);
    put(",\"sentence\":");
    put_string(d.sentence.text());
    put("}");
    return static_cast<int>(d.row);
}

/*
 * Starts a check of the rule file (example 2) against the reference (example 3) on
 * every word of length 0 to `up_to`, the reference's runs within `budget` steps and the
 * file's within the budget 2sa --against gives it after the reference's. Returns how many
 * words there are, or -1 when the check cannot be made, said on standard error as 2sa
 * says it.
 */
__attribute__((export_name("tsa_check_start"))) int tsa_check_start(int up_to, int budget) {
    if (!program_read || !reference_read) {
        std::fputs("2sa: --against: a rule file with problems is not checked\n", stderr);
        return -1;
    }
    if (up_to < 0 || up_to > check::max_word) {
        std::fprintf(stderr, "2sa: --up-to: not a number from 0 to %d: '%d'\n", check::max_word,
                     up_to);
        return -1;
    }
    mine = side_of(program, "rules.2sa");
    theirs = side_of(reference, reference_name);
    if (!check::same_alphabet(mine.alphabet, theirs.alphabet)) {
        check::say_other_symbols(stderr, "2sa", mine, theirs);
        return -1;
    }
    plan = check::Plan{};
    plan.up_to = up_to;
    plan.budget = budget > 0 ? budget : 1;
    plan.alphabet = 0;
    while (mine.alphabet[plan.alphabet] != nullptr) {
        ++plan.alphabet;
    }
    const long total = check::words(plan);
    if (total > most_page_words) {
        std::fprintf(stderr,
                     "2sa: --against: the page checks at most %ld words at once, and words up "
                     "to length %d are %ld; lower the length\n",
                     most_page_words, up_to, total);
        return -1;
    }
    summary = check::Summary{};
    next_word = 0;
    return static_cast<int>(total);
}

// Checks the next `count` words at most; returns how many are checked in all.
__attribute__((export_name("tsa_check_some"))) int tsa_check_some(int count) {
    const long to = std::min(check::words(plan), next_word + std::max(count, 0));
    for (; next_word < to; ++next_word) {
        const check::Word w = check::word(plan, next_word);
        static constinit outcome::Result reference{};
        reference = check::run_word(theirs, mine.alphabet, w, plan.budget);
        const check::Compact a = check::compact(
            check::run_word(mine, mine.alphabet, w, check::program_budget(plan, reference)));
        check::count(summary, next_word, a, check::compact(reference), 1);
    }
    return static_cast<int>(next_word);
}

/*
 * The report of the words checked, as 2sa --against writes it, to standard output, and
 * as JSON {"checked":N,"disagreements":K,"first":WORD,"budget":STEPS}, the first word
 * that the two disagree on as --word or tokens take it, null when none, and the file's
 * budget on it. Returns 0 when they agree,
 * 1 when they do not.
 */
__attribute__((export_name("tsa_check_report"))) int tsa_check_report() {
    buffer_stdout();
    static char first[check::max_word * 65 + 1];
    // The words named as --word types them, where the file offers it, as 2sa names them.
    static char typed_texts[rule_files::max_symbols][2];
    static Symbol typed_alphabet[rule_files::max_symbols + 1];
    const Symbol* shown_alphabet = mine.alphabet;
    if (rule_files::word_offered(program)) {
        int i = 0;
        for (; mine.alphabet[i] != nullptr; ++i) {
            typed_texts[i][0] = rule_files::typed_with(program, mine.alphabet[i]);
            typed_alphabet[i] = typed_texts[i];
        }
        typed_alphabet[i] = nullptr;
        shown_alphabet = typed_alphabet;
    }
    long budget = 0; // of the file's run on the first word
    if (summary.shown_count > 0) {
        const check::Word w = check::word(plan, summary.shown[0]);
        first_shown[0].reference = check::run_word(theirs, mine.alphabet, w, plan.budget);
        budget = check::program_budget(plan, first_shown[0].reference);
        first_shown[0].program = check::run_word(mine, mine.alphabet, w, budget);
        check::word_text(shown_alphabet, w, first, sizeof first);
    }
    const int status = check::report(stdout, mine.name, theirs.name, shown_alphabet, plan, summary,
                                     first_shown, 1, false);
    std::fflush(stdout);
    long disagreements = 0;
    for (const long n : summary.count) {
        disagreements += n;
    }
    start_json();
    put("{\"checked\":");
    put_number(summary.checked);
    put(",\"disagreements\":");
    put_number(disagreements);
    put(",\"first\":");
    if (summary.shown_count > 0) {
        put_string(first);
    } else {
        put("null");
    }
    put(",\"budget\":");
    put_number(budget);
    put("}");
    return status;
}

} // extern "C"

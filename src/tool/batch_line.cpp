// Batch line: a line skipped, refused or run, and the counts of a table.
#include "batch_line.h"

#include "escape.h"

#include <algorithm>

namespace batch_line {

namespace {

using outcome::Kind;

// Takes the symbols of a reading done for its verdict alone, as in refused().
void ignore(stack_aut::Symbol) {}

// What a line's run loads, for as long as the run lasts.
struct Loading {
    const Runner* runner;
    std::string_view line;
};

// Given to outcome::gather as a plain function with an untyped context, which must point at a
// Loading, as run_line passes it.
void load_line(const void* context) {
    const auto& loading = *static_cast<const Loading*>(context);
    stack_aut::init_stack_automaton();
    // Filled but not looked at: run_line has already had the same line read without a refusal.
    trace_driver::Refusal refusal{};
    loading.runner->read(loading.line.data(), loading.line.size(), stack_aut::add_to_input,
                         refusal);
    loading.runner->load_stack();
}

std::size_t count_of(const Counts& counts, Kind kind) { return counts[static_cast<int>(kind)]; }

} // namespace

bool is_skipped(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && text::is_blank(line[at])) {
        ++at;
    }
    // The end is tested first, so line[at] is not read past it. An empty line is skipped, and "a #
    // b" is not, since "#" counts only as the first non-blank.
    return at == line.size() || line[at] == '#';
}

bool refused(trace_driver::Reader read, std::string_view line, outcome::Result& result) {
    trace_driver::Refusal refusal{};
    // A line that can be read leaves `result` untouched; its symbols go to ignore(), and load_line
    // reads it again for the run.
    if (read(line.data(), line.size(), ignore, refusal)) {
        return false;
    }
    result.kind = Kind::unreadable;
    result.rows = 0;
    outcome::Detail& detail = result.detail;
    detail.clear();
    // The piece cut to 64 bytes.
    constexpr std::size_t shown = 64;
    detail << refusal.problem;
    if (refusal.length > 0) {
        // A piece of 70 bytes shows its first 64 and then ...' to mark the cut.
        detail << " '" << std::string_view(refusal.text, std::min(refusal.length, shown))
               << (refusal.length > shown ? "...'" : "'");
    }
    detail << " at column " << refusal.column;
    return true;
}

void run_line(const Runner& runner, std::string_view line, outcome::Result& result) {
    if (refused(runner.read, line, result)) {
        return;
    }
    const Loading loading{&runner, line};
    const stack_aut::End end =
        outcome::gather({runner.rules, load_line, &loading, runner.budget}, result);
    // After gather, so that the place is added to the detail of the finished run.
    if (result.kind == Kind::compiler_error && runner.locate != nullptr) {
        runner.locate(end, result.detail);
    }
}

void put_counts(std::FILE* to, const Counts& counts) {
    std::size_t inputs = 0;
    for (const std::size_t n : counts) {
        inputs += n;
    }
    const std::size_t compiler_errors = count_of(counts, Kind::compiler_error);
    std::fprintf(
        to, "%zu input%s: %zu accepted, %zu rejected, %zu compiler error%s, %zu unreadable", inputs,
        inputs == 1 ? "" : "s", count_of(counts, Kind::accepted), count_of(counts, Kind::rejected),
        compiler_errors, compiler_errors == 1 ? "" : "s", count_of(counts, Kind::unreadable));
    // The kinds from here on are named just when a line came to them.
    if (count_of(counts, Kind::crashed) > 0) {
        std::fprintf(to, ", %zu failed", count_of(counts, Kind::crashed));
    }
    if (count_of(counts, Kind::no_end) > 0) {
        std::fprintf(to, ", %zu did not end", count_of(counts, Kind::no_end));
    }
    if (count_of(counts, Kind::loops) > 0) {
        // The "s" belongs to a verb here: "1 loops", "2 loop".
        std::fprintf(to, ", %zu loop%s", count_of(counts, Kind::loops),
                     count_of(counts, Kind::loops) == 1 ? "s" : "");
    }
    std::fputc('\n', to);
}

int status(const Counts& counts) {
    int worst = 0;
    for (int k = 0; k < outcome::kinds; ++k) {
        if (counts[k] > 0) {
            // The highest status among the kinds that occur, however many lines each has; a batch
            // without lines gives 0.
            worst = std::max(worst, outcome::status(static_cast<Kind>(k)));
        }
    }
    return worst;
}

} // namespace batch_line

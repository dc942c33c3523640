// Outcome: each kind's words and status in one table, and the observer that gathers a run's result.
#include "outcome.h"

#include "latex_rows.h"

#include <cstring>
#include <iterator>

namespace outcome {

namespace {

// One line of the table for a kind; the kind itself is stored only so that in_order can check its
// place.
struct Words {
    Kind kind;
    std::string_view cell;
    std::string_view report_word;
    int status;
};

// 65: an input that cannot be read, as the trace tools' exit statuses have it.
constexpr Words words[] = {
    {Kind::accepted, "accepted", "accepted", 0},
    {Kind::rejected, "rejected", "rejected", 0},
    {Kind::compiler_error, "compiler error", "an error in the run", 0},
    {Kind::no_end, "no end", "did not end", 0},
    {Kind::unreadable, "unreadable", "unreadable", 65},
    {Kind::crashed, "failed", "crashed", 0},
    {Kind::loops, "loops", "loops", 0},
};

// Evaluated while compiling, so a kind added or moved without its line in the table stops the
// build.
constexpr bool in_order() {
    for (int k = 0; k < kinds; ++k) {
        if (words[k].kind != static_cast<Kind>(k)) {
            return false;
        }
    }
    return true;
}
// words_of indexes the table by the kind's number, which is right only while this holds. The size
// is tested first, so in_order is not asked about a table that is too short.
static_assert(std::size(words) == static_cast<std::size_t>(kinds) && in_order());

// Kind::none has no line, its number being one past the last, so it must not be passed here,
// though of_cell can return it.
const Words& words_of(Kind kind) { return words[static_cast<int>(kind)]; }

// Counts the rows of a run and gathers its code, then says how it ended.
class Gathering final : public stack_aut::Observer {
  public:
    // Set anew by gather before each run; step and end use `result` without a test for null.
    Result* result = nullptr;
    const Code_hook* hook = nullptr;

    void step(const stack_aut::Step& step) override {
        ++result->rows;
        if (step.output == nullptr || *step.output == '\0') {
            return;
        }
        // The separator goes into the text and the hash alike: outputs "a" and "b" give "a; b" in
        // both.
        if (result->detail.length > 0) {
            result->detail << "; ";
            result->code = hash_more(result->code, "; ");
        }
        result->detail << latex_rows::message_text(step.output, step.operand);
        hash_whole(step.output, step.operand != nullptr ? step.operand : "");
        if (hook != nullptr) {
            // The hook gets the operand as the row has it, null included, while the hash above
            // takes null as empty.
            hook->each(hook->context, step.output, step.operand);
        }
    }

    void end(const stack_aut::End& end) override {
        // An accepted run keeps the detail its rows built; every other ending here clears it
        // first, so code emitted before the end does not mix with the message. `code` is left as
        // the rows made it.
        Detail& detail = result->detail;
        switch (end.how) {
        case stack_aut::Ending::normal:
        case stack_aut::Ending::ok:
            result->kind = Kind::accepted;
            return;
        case stack_aut::Ending::ko:
            result->kind = Kind::rejected;
            detail.clear();
            detail << latex_rows::message_text(end.format, end.operand);
            return;
        case stack_aut::Ending::compiler_error:
            result->kind = Kind::compiler_error;
            detail.clear();
            detail << latex_rows::message_text(end.format, end.operand);
            return;
        case stack_aut::Ending::budget_spent:
            result->kind = Kind::no_end;
            detail.clear();
            detail << "did not end within " << static_cast<std::size_t>(end.steps) << " steps";
            return;
        case stack_aut::Ending::loops:
            result->kind = Kind::loops;
            detail.clear();
            // With steps 40 and loop_from 12 this reads "row 40 is row 12 again".
            detail << "row " << static_cast<std::size_t>(end.steps) << " is row "
                   << static_cast<std::size_t>(end.loop_from) << " again";
            return;
        }
    }

  private:
    // The message as message_text makes it, but never cut: the format with the operand in
    // place of its "%s".
    void hash_whole(const char* format, const char* operand) {
        // hash_more adds no mark between pieces, so "push ", "x" and ";" hash exactly as "push x;"
        // would in one go.
        const char* hole = std::strstr(format, "%s");
        if (hole == nullptr) {
            result->code = hash_more(result->code, format);
            return;
        }
        result->code = hash_more(result->code,
                                 std::string_view(format, static_cast<std::size_t>(hole - format)));
        result->code = hash_more(result->code, operand);
        result->code = hash_more(result->code, hole + 2);
    }
};

} // namespace

std::string_view cell(Kind kind) { return words_of(kind).cell; }

// When no cell matches, k stops at `kinds`, which is the number of Kind::none.
Kind of_cell(std::string_view cell) {
    int k = 0;
    while (k < kinds && words[k].cell != cell) {
        ++k;
    }
    return static_cast<Kind>(k);
}

std::string_view report_word(Kind kind) { return words_of(kind).report_word; }

int status(Kind kind) { return words_of(kind).status; }

// The observer is static and shared, so gatherings must not overlap, nor may a hook start another
// one. Its pointers stay set after the return, but the next call replaces them before use.
stack_aut::End gather(const stack_aut::Run& run, Result& result, const Code_hook* hook) {
    static constinit Gathering gathering{};
    gathering.result = &result;
    gathering.hook = hook;
    result.kind = Kind::accepted;
    result.rows = 0;
    result.detail.clear();
    result.code = hash_start;
    return stack_aut::run(run, gathering);
}

// No rows are known of a dead process, so `rows` is 0 and `code` keeps its default of 0.
Result crashed(bool by_signal, int number) {
    Result result{Kind::crashed, 0, {}};
    result.detail << (by_signal ? "stopped by signal " : "exit status ")
                  << static_cast<std::size_t>(number);
    return result;
}

} // namespace outcome

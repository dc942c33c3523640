// Batch line: a line's run counted and gathered, its fields escaped, the table's counts.
#include "batch_line.h"

#include "latex_rows.h"

#include <algorithm>
#include <cstdint>

namespace batch_line {

// Indexed by `Record::result`, so the names must stand in the order of the Result values;
// `put_tsv` looks them up without a check.
const char* const result_names[results] = {"accepted",   "rejected", "compiler error",
                                           "unreadable", "failed",   "no end"};

namespace {

// Counts the rows of a run and gathers its outputs, as plain text, in order.
class Counter final : public stack_aut::Observer {
  public:
    std::size_t rows = 0;
    Message code{};

    void step(const stack_aut::Step& step) override {
        // A step without output counts too, so `rows` can exceed the number of pieces in `code`.
        ++rows;
        // A row shows an output whose format is not empty.
        if (step.output != nullptr && *step.output != '\0') {
            // The separator depends on the text gathered so far, not on the row number: outputs a
            // and b give "a; b", with nothing before the first.
            code << (code.length > 0 ? "; " : "")
                 << latex_rows::message_text(step.output, step.operand);
        }
    }
    void end(const stack_aut::End&) override {}
};

// A byte of outside text as it is shown: itself when printable, otherwise an escape,
// and the backslash doubled, so that a field is one line without tabs and reads back.
std::string_view escaped(unsigned char byte, char (&room)[5]) {
    // Tested before the printable range, which holds the backslash too and would let it through
    // single.
    if (byte == '\\') {
        return "\\\\";
    }
    if (byte == '\t') {
        return "\\t";
    }
    if (byte >= 0x20 && byte < 0x7f) {
        room[0] = static_cast<char>(byte);
        return {room, 1};
    }
    // Four characters and the terminator fill `room`: byte 0x0a becomes \x0a. The view returned
    // points into `room`, so it holds only until the next call with the same array.
    std::snprintf(room, sizeof room, "\\x%02x", static_cast<unsigned>(byte));
    return {room, 4};
}

std::size_t escaped_width(std::string_view text) {
    std::size_t width = 0;
    char room[5];
    for (const char c : text) {
        width += escaped(static_cast<unsigned char>(c), room).size();
    }
    return width;
}

} // namespace

// Sets `result` and `rows` but appends to `detail`, so the caller must hand in an empty one. The
// static counter and message are cleared on each call, which rules out two calls at once. `budget`
// only words the message; the limit itself has to be in `run`.
void run(const stack_aut::Run& run, long budget, Record& record) {
    static constinit Counter counter;
    counter.rows = 0;
    counter.code.clear();
    const stack_aut::End end = stack_aut::run(run, counter);
    record.result = accepted;
    record.rows = counter.rows;
    static constinit Message said{};
    said.clear();
    const Message* detail = &said;
    switch (end.how) {
    case stack_aut::Ending::normal:
    case stack_aut::Ending::ok:
        // Only a normal or ok end shows the outputs; the other endings show their reason instead,
        // though `rows` still counts the steps taken.
        detail = &counter.code;
        break;
    case stack_aut::Ending::ko:
        record.result = rejected;
        said << latex_rows::message_text(end.format, end.operand);
        break;
    case stack_aut::Ending::compiler_error:
        record.result = compiler_error;
        said << latex_rows::message_text(end.format, end.operand);
        break;
    case stack_aut::Ending::budget_spent:
        record.result = no_end;
        said << "did not end within " << static_cast<std::size_t>(budget) << " steps";
        break;
    }
    record.detail << detail->text() << (detail->cut ? "..." : "");
}

void refused(const trace_driver::Refusal& refusal, Message& detail) {
    // The piece cut to 64 bytes.
    constexpr std::size_t shown = 64;
    detail << refusal.problem;
    // An empty piece leaves out the quotes as well. A piece of 70 bytes shows its first 64, then
    // the dots inside the closing quote.
    if (refusal.length > 0) {
        detail << " '" << std::string_view(refusal.text, std::min(refusal.length, shown))
               << (refusal.length > shown ? "...'" : "'");
    }
    detail << " at column " << refusal.column;
}

void put_field(std::FILE* to, std::string_view text, std::size_t width) {
    // Width 0 means neither cut nor padded. Any other width must be at least 3, since the
    // subtraction below is unsigned.
    const bool fits = width == 0 || escaped_width(text) <= width;
    const std::size_t room_for_text = fits ? SIZE_MAX : width - 3;
    std::size_t written = 0;
    char room[5];
    for (const char c : text) {
        const std::string_view shown = escaped(static_cast<unsigned char>(c), room);
        // An escape is never split. With width 24 the text gets 21 columns: after 19, a
        // four-column escape stops the loop, the dots make 22 and two blanks fill up.
        if (written + shown.size() > room_for_text) {
            break;
        }
        std::fwrite(shown.data(), 1, shown.size(), to);
        written += shown.size();
    }
    if (!fits) {
        std::fputs("...", to);
        written += 3;
    }
    for (; written < width; ++written) {
        std::fputc(' ', to);
    }
}

// Both free texts go through `put_field`, so a tab or newline in them cannot add a column or a
// row.
void put_tsv(std::FILE* to, std::size_t number, std::string_view text, const Record& record) {
    std::fprintf(to, "%zu\t", number);
    put_field(to, text);
    std::fprintf(to, "\t%s\t%zu\t", result_names[record.result], record.rows);
    put_field(to, record.detail.text());
    std::fputc('\n', to);
}

void put_counts(std::FILE* to, const std::size_t (&counts)[results]) {
    std::size_t inputs = 0;
    for (const std::size_t n : counts) {
        inputs += n;
    }
    std::fprintf(
        to, "%zu input%s: %zu accepted, %zu rejected, %zu compiler error%s, %zu unreadable", inputs,
        inputs == 1 ? "" : "s", counts[accepted], counts[rejected], counts[compiler_error],
        counts[compiler_error] == 1 ? "" : "s", counts[unreadable]);
    // Failed and endless runs are named only when there are some, but the total above includes
    // them either way.
    if (counts[failed] > 0) {
        std::fprintf(to, ", %zu failed", counts[failed]);
    }
    if (counts[no_end] > 0) {
        std::fprintf(to, ", %zu did not end", counts[no_end]);
    }
    std::fputc('\n', to);
}

} // namespace batch_line

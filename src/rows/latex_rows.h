// LaTeX rows: a run's configurations as the rows of a LaTeX table, the plain trace's observer.
#pragma once

#include "runs.h"

#include <cstdio>
#include <string_view>

namespace latex_rows {

// What changed in a row since the row before, to be marked: `changed[i]` for stack slot i.
struct Marks {
    const bool* changed;
    bool head_moved;
    bool input_head_moved;
};

// Writes the row of `step` to `to`: "$t_{N}$ &CONTROL &$USER$ &$ STACK$ &$INPUT$ &OUTPUT"
// and a blank, two backslashes and a newline.
// With `marks`, the changed stack symbols stand in \changed{...} and a moved head is
// {\SPmoved} or {\IPmoved}; without, the row is the trace's, byte for byte.
// With `last_cell`, the row has one cell more after the output's, holding it.
void write_row(std::FILE* to, const stack_aut::Step& step, const Marks* marks = nullptr,
               std::string_view last_cell = {});

// Writes KO's error row: \multicolumn{5}{l}{Error in input: OUTPUT}\\ and a newline.
void write_error_row(std::FILE* to, const stack_aut::End& end);

// An output as a row shows it: the operand as \ensuremath{...} in place of the format's
// "%s". The text lasts until the next call; what does not fit 4 KiB is left out.
std::string_view output_text(const char* format, const char* operand);

// The control column of a step's row: its entries, "2,8" or "7,KO", "" after the main
// level was left. The text lasts until the next call.
std::string_view control_text(const stack_aut::Step& step);

// A compiler error's message: the operand's text in place of the format's "%s". The
// text lasts until the next call; what does not fit 4 KiB is left out.
std::string_view message_text(const char* format, const char* operand);

// Writes to standard error what the end of a run says there: "Incorrect input" after KO,
// "Compiler error: " and the message, or that the budget was spent; nothing otherwise.
void say_end(const stack_aut::End& end);

// The plain trace: rows to standard output, the messages of KO, of a compiler error and
// of a spent budget to standard error, the rows always first.
class Printer final : public stack_aut::Observer {
  public:
    void step(const stack_aut::Step& step) override;
    void end(const stack_aut::End& end) override;
    // Writes out the trace; the status to end with: the run's, or exit_write_error
    // (said on standard error) when the trace could not be written whole.
    int finish();

  private:
    int status_ = stack_aut::exit_ok;
};

} // namespace latex_rows

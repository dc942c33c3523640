// Outcome: how a run on one input ended, with its words in a batch's table and a check's report.
#pragma once

#include "runs.h"
#include "text.h"

#include <cstddef>
#include <string_view>

namespace outcome {

// `unreadable`: the program's input reader refused the text, so nothing ran; `crashed`:
// the process that ran it died; `loops`: it came back to a configuration it had; `none`, after the
// others: no result, and how many kinds there are. The order is that of a check's kinds of
// disagreement.
enum class Kind : unsigned char {
    accepted,
    rejected,
    compiler_error,
    no_end,
    unreadable,
    crashed,
    loops,
    none
};
constexpr int kinds = static_cast<int>(Kind::none);

// A kind's cell in a batch's table ("no end", "failed").
std::string_view cell(Kind kind);
// The kind a cell names; Kind::none when it names none.
Kind of_cell(std::string_view cell);
// A kind's word in a check's report ("did not end", "crashed").
std::string_view report_word(Kind kind);
// What a line of this kind makes the exit status of its batch: that of an input that
// cannot be read for `unreadable`, else 0.
int status(Kind kind);

using Detail = text::Text<2048>;

// FNV-1a over bytes: equal code, equal hash; other code, another hash but once in 2^64.
constexpr unsigned long long hash_start = 0xcbf29ce484222325ULL;
constexpr unsigned long long hash_more(unsigned long long hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

// An input's result: how its run ended, its rows, and the detail: for an accepted run
// the code its outputs emit, joined by "; ", else what ended it; `detail.cut` when it
// did not fit. `code` hashes an accepted run's code whole, however much the detail keeps.
struct Result {
    Kind kind;
    std::size_t rows;
    Detail detail;
    unsigned long long code = 0;
};

// What else is made of each output that counts as code while a run is gathered: `each`
// is handed its format and operand, row by row.
struct Code_hook {
    void (*each)(void* context, const char* format, const char* operand);
    void* context;
};

// Runs `run` into `result`, whose fields are all set, and returns how it ended. A row's
// output counts as code when its format is not empty, as the row shows one.
stack_aut::End gather(const stack_aut::Run& run, Result& result, const Code_hook* hook = nullptr);

// The result of an input whose process died: stopped by signal `number`, or ended with
// exit status `number`.
Result crashed(bool by_signal, int number);

} // namespace outcome

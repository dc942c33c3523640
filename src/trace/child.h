// Child run: one run of the automaton in a process of its own, its two outputs read together.
#pragma once

#include <cstddef>
#include <string_view>

namespace child {

// What becomes of the run's standard error.
enum class Errors { hold, drop };

// How a run ended: `status` is its exit status, or 128 + the signal that stopped it.
struct End {
    int status;
    int signal; // 0 when the run exited
};

// Whether standard output is open: without it a mode that wraps the run's output loses
// everything before it starts. When it is closed, says so as a write error.
bool output_open();

// Starts `body` in a child process with its standard output and standard error on
// pipes. Ends this process with status 71 when no child can be had; `program` names
// it in that message.
void start(const char* program, void (*body)(), Errors errors);

// Reads what the child writes until it ends and returns how it ended. Its output
// reaches `take_out` piece by piece as it comes; its errors are held back for
// `pass_on_errors` (or dropped). Both pipes are read together, so no amount written
// to either can stall the run.
End finish(void (*take_out)(const char*, std::size_t));

// The message of the compiler error that ended the last run, without "Compiler error: ",
// or empty when it ended otherwise.
std::string_view compiler_error();

// Writes what the last run wrote to its standard error to ours, all of it, in order.
void pass_on_errors();

// Ends a mode that wrapped the run's output: flushes standard output, passes the run's
// errors on and says whether a signal stopped it. Returns the status to end with: 3
// when the output could not be written whole, else the run's.
int conclude(const char* program, End end);

} // namespace child

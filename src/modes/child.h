// Child processes: the one place where the trace tools start one, and where every one is ended.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace child {

// A process of one's own, talked to through a socket it reads and a pipe it writes.
struct Process {
    pid_t pid = -1;     // -1: none
    int to = -1;        // what it reads
    int from = -1;      // what it writes
    bool group = false; // it leads a process group of its own, ended with it
    int watch = -1;     // with a group: readable once the process has ended; -1: none
};

// Starts `body(in, out)` in a new process, with `in` the other end of `to` and `out` the
// other end of `from`; standard input, output and error are /dev/null there and no other
// descriptor is open. The process is killed when this one ends, however it ends: by
// stop_all on the way out, by a signal that ends it, or by the kernel when it is killed
// outright. A body that returns ends the process with status 0. With `own_group` the
// process leads a process group of its own, for a program that may start others: the
// whole group is ended with it. Returns false, with errno set and `lacking` naming what
// could not be had ("pipe", "fork", "/dev/null"), when the process cannot be started.
bool start(Process& process, void (*body)(int in, int out), const char*& lacking,
           bool own_group = false);

// Writes all of `bytes` to the process. False when it cannot take them: it has ended,
// which does not end this process (no SIGPIPE, here or in `offer`).
bool send(Process& process, const void* bytes, std::size_t length);

// Writes what the process takes of `bytes` now, without waiting: how many it took, or -1
// when it takes nothing more (it has ended, or closed its input).
long offer(Process& process, const void* bytes, std::size_t length);

// Closes what the process reads, which ends its input.
void end_input(Process& process);

// Reads exactly `length` bytes from a pipe, or writes all of them; false at its end or
// on an error. For the records that go between this process and its children.
bool read_all(int fd, void* into, std::size_t length);
bool write_all(int fd, const void* bytes, std::size_t length);

// Closes the pipes and waits for the process to end, which it does on its own once its
// input ends, or has done already. Returns its wait status.
int finish(Process& process);

// Whether the process has ended, without waiting; then it is finished, its group
// ended, and `raw` holds its wait status.
bool ended(Process& process, int& raw);

// Ends the rest of the group of a process that has ended (its `watch` says so), so that
// none of them holds its pipes open; it stays to be finished.
void end_group(const Process& process);

// Kills the process at once, and its group with it, and waits for it. Returns its wait
// status: how it ended, by itself when it had ended already.
int stop(Process& process);

// About one process for each processor this one may run on, and at most `at_most`.
std::size_t processors(std::size_t at_most);

// Kills every process started here and not yet finished or stopped, and waits for them.
void stop_all();

} // namespace child

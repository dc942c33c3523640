// Batch: the lines of a file run in process by a few workers, each sending back its result.
#include "batch.h"

#include "batch_line.h"
#include "child.h"
#include "escape.h"
#include "tsv.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace batch {

Line_reader::Line_reader(int fd, char* buffer, std::size_t size)
    : fd_(fd), buffer_(buffer), size_(size) {}

void Line_reader::fill() {
    if (ended_) {
        return;
    }
    if (start_ > 0) {
        std::memmove(buffer_, buffer_ + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer_ + end_, size_ - end_);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A descriptor made non-blocking by whoever shares it: nothing yet.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n < 0) {
            failed_ = true;
        }
        if (n <= 0) {
            ended_ = true;
            return;
        }
        end_ += static_cast<std::size_t>(n);
        return;
    }
}

Line_reader::Got Line_reader::hand_out(File_line& line, std::size_t from, std::size_t length) {
    const std::size_t most = size_ - 2;
    line = File_line{buffer_ + from, std::min(length, most), ++number_, length > most};
    return Got::line;
}

Line_reader::Got Line_reader::take(File_line& line) {
    for (;;) {
        const auto* at =
            static_cast<const char*>(std::memchr(buffer_ + start_, '\n', end_ - start_));
        if (at != nullptr) {
            const auto length = static_cast<std::size_t>(at - (buffer_ + start_));
            const std::size_t from = start_;
            start_ += length + 1;
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            const bool cr = length > 0 && buffer_[from + length - 1] == '\r';
            return hand_out(line, from, cr ? length - 1 : length);
        }
        if (skipping_) {
            start_ = end_ = 0;
        } else if (end_ - start_ == size_) {
            // No end of line in a full buffer: its bytes stand for the whole line.
            skipping_ = true;
            start_ = end_ = 0;
            return hand_out(line, 0, size_);
        }
        if (!ended_) {
            return Got::wait;
        }
        // The last line may lack its end of line.
        if (start_ == end_ || skipping_ || failed_) {
            return Got::end;
        }
        const std::size_t from = start_;
        start_ = end_;
        return hand_out(line, from, end_ - from);
    }
}

bool Line_reader::next(File_line& line) {
    for (;;) {
        switch (take(line)) {
        case Got::line:
            return true;
        case Got::end:
            return false;
        case Got::wait:
            fill();
            break;
        }
    }
}

namespace {

// ---- One line's run, in a worker ------------------------------------------------

using outcome::Result;

// What a worker sends back for a line: small enough for one write that a pipe keeps whole.
static_assert(sizeof(Result) <= PIPE_BUF);

// The longest line, and what the parent sends a worker for one: its length, then its text.
constexpr std::size_t longest = 1 << 17;
struct Command {
    std::uint32_t length;
    char text[longest];
};

const trace_driver::Program* program;
batch_line::Runner runner;

// Shared by the parent, which sends from it, and each worker, which receives into its copy.
Command command;

// A worker: runs lines until its input ends, or one line when a run needs a process of
// its own.
void work(int in, int out) {
    static constinit Result result{};
    while (child::read_all(in, &command.length, sizeof command.length) &&
           command.length <= longest && child::read_all(in, command.text, command.length)) {
        // Every byte of it goes down the pipe, the padding too.
        std::memset(static_cast<void*>(&result), 0, sizeof result);
        batch_line::run_line(runner, std::string_view(command.text, command.length), result);
        if (!child::write_all(out, &result, sizeof result) || program->rules->one_run_per_process) {
            return;
        }
    }
}

// ---- Line_reader in flight and the workers that run them ------------------------------

// A line from its reading to its result.
struct Slot {
    std::size_t number;
    char text[longest];
    std::size_t length;
    enum { waiting, running, done } state;
    Result result;
};

// The lines read and not yet printed are a ring in file order; the room for lines done
// ahead of one still running lets the workers go on meanwhile.
constexpr std::size_t most_workers = 16;
constexpr std::size_t ring = 2 * most_workers;
constinit Slot slots[ring]{};

struct Worker {
    child::Process process;
    Slot* line; // the line it runs, or null
};
constinit Worker workers[most_workers]{};

// Takes the line into `slot`; a line that cannot be read is done at once.
void take(Slot& slot, const File_line& line) {
    slot.number = line.number;
    slot.length = line.length;
    std::memcpy(slot.text, line.text, slot.length);
    slot.state = Slot::done;
    if (line.cut) {
        slot.result = Result{outcome::Kind::unreadable, 0, {}};
        slot.result.detail << "line too long at column " << slot.length + 1;
        return;
    }
    if (!batch_line::refused(runner.read, std::string_view(line.text, line.length), slot.result)) {
        slot.state = Slot::waiting;
    }
}

// The line of a worker that ended without sending its result fails, with how it ended.
void lose(Worker& worker) {
    const int raw = child::finish(worker.process);
    Slot& slot = *worker.line;
    worker.line = nullptr;
    slot.state = Slot::done;
    slot.result =
        outcome::crashed(WIFSIGNALED(raw), WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw));
}

void hand(Worker& worker, Slot& slot) {
    worker.line = &slot;
    slot.state = Slot::running;
    command.length = static_cast<std::uint32_t>(slot.length);
    std::memcpy(command.text, slot.text, slot.length);
    if (!child::send(worker.process, &command, sizeof command.length + slot.length)) {
        lose(worker);
    }
}

void take_result(Worker& worker) {
    if (!child::read_all(worker.process.from, &worker.line->result, sizeof worker.line->result)) {
        lose(worker);
        return;
    }
    worker.line->state = Slot::done;
    worker.line = nullptr;
    if (program->rules->one_run_per_process) {
        child::finish(worker.process);
    }
}

// About one worker for each processor.
std::size_t processors() { return child::processors(most_workers); }

// ---- The table --------------------------------------------------------------

constexpr std::size_t input_width = 24;
constexpr std::size_t result_width = 14;

void put_header(bool tsv) {
    if (tsv) {
        tsv::put_header(stdout);
    } else {
        std::printf("%4s  %-*s  %-*s  %5s  %s\n", "line", static_cast<int>(input_width), "input",
                    static_cast<int>(result_width), "result", "rows", "detail");
    }
}

void put_result(bool tsv, const Slot& slot) {
    const std::string_view text(slot.text, slot.length);
    const Result& result = slot.result;
    if (tsv) {
        tsv::put_line(stdout, slot.number, text, result);
        return;
    }
    std::printf("%4zu  ", slot.number);
    tsv::put_field(stdout, text, input_width);
    const std::string_view cell = outcome::cell(result.kind);
    std::printf("  %-*.*s  %5zu", static_cast<int>(result_width), static_cast<int>(cell.size()),
                cell.data(), result.rows);
    if (result.detail.length > 0) {
        std::fputs("  ", stdout);
        tsv::put_field(stdout, result.detail.text());
    }
    std::fputc('\n', stdout);
}

// ---- The file -----------------------------------------------------------------

// A line may fill a slot, with "\r\n" after it.
char line_buffer[longest + 2];
char stdout_buffer[1 << 16];

void put_path(const char* path) {
    if (std::strcmp(path, "-") == 0) {
        std::fputs("standard input", stderr);
        return;
    }
    std::fputc('\'', stderr);
    tsv::put_field(stderr, path);
    std::fputc('\'', stderr);
}

int cannot(const char* what, const char* path) {
    const int reason = errno;
    std::fprintf(stderr, "%s: cannot %s ", program->name, what);
    put_path(path);
    std::fprintf(stderr, ": %s\n", std::strerror(reason));
    return trace_driver::exit_no_input;
}

// The file's descriptor, or -1 when it cannot be opened.
int open_batch(const char* path) {
    if (std::strcmp(path, "-") == 0) {
        return 0;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat about {};
    if (fd >= 0 && fstat(fd, &about) == 0 && S_ISDIR(about.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int write_error() {
    const int reason = errno;
    child::stop_all();
    text::say_write_error(reason);
    return stack_aut::exit_write_error;
}

// The whole batch, from the first line read to the last result printed: 0, or the status
// to end with at once.
class Batch {
  public:
    Batch(int fd, bool tsv) : lines_(fd, line_buffer, sizeof line_buffer), tsv_(tsv) {}

    int run() {
        for (;;) {
            read_lines();
            hand_out_lines();
            print_done();
            // What is done is printed first, and the lines after it are lost.
            if (no_worker_) {
                return give_up();
            }
            if (count_ == 0 && ended_) {
                return 0;
            }
            // What is done goes out before waiting, and a table that cannot be written stops.
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                return write_error();
            }
            if (!wait()) {
                return give_up();
            }
        }
    }

    const batch_line::Counts& counts() const { return counts_; }
    bool failed() const { return lines_.failed(); }

  private:
    Slot& at(std::size_t i) { return slots[(first_ + i) % ring]; }

    // Takes lines while there is room for them and they have come.
    void read_lines() {
        while (!ended_ && !waiting_ && count_ < ring) {
            File_line line{};
            switch (lines_.take(line)) {
            case Line_reader::Got::line:
                // A cut line is too long even when what it holds is blank.
                if (line.cut || !batch_line::is_skipped(std::string_view(line.text, line.length))) {
                    take(at(count_), line);
                    ++count_;
                }
                break;
            case Line_reader::Got::wait:
                waiting_ = true;
                break;
            case Line_reader::Got::end:
                ended_ = true;
                break;
            }
        }
    }

    // Hands the waiting lines, in order, to idle workers, starting workers while there
    // are fewer than wanted.
    void hand_out_lines() {
        for (std::size_t i = 0; i < count_; ++i) {
            Slot& slot = at(i);
            if (slot.state != Slot::waiting) {
                continue;
            }
            Worker* idle = idle_worker();
            if (idle == nullptr) {
                return;
            }
            hand(*idle, slot);
        }
    }

    Worker* idle_worker() {
        Worker* empty = nullptr;
        std::size_t alive = 0;
        for (std::size_t i = 0; i < wanted_; ++i) {
            Worker& worker = workers[i];
            if (worker.process.pid > 0) {
                ++alive;
                if (worker.line == nullptr) {
                    return &worker;
                }
            } else if (empty == nullptr) {
                empty = &worker;
            }
        }
        if (empty == nullptr) {
            return nullptr;
        }
        if (child::start(empty->process, work, lacking_)) {
            empty->line = nullptr;
            return empty;
        }
        // Under a limit of processes or descriptors, the workers there are do it all.
        reason_ = errno;
        if (alive == 0) {
            no_worker_ = true;
            return nullptr;
        }
        for (std::size_t i = 0, kept = 0; i < wanted_; ++i) {
            if (workers[i].process.pid > 0) {
                std::swap(workers[kept++], workers[i]);
            }
        }
        wanted_ = alive;
        return nullptr;
    }

    void print_done() {
        for (; count_ > 0 && at(0).state == Slot::done; first_ = (first_ + 1) % ring, --count_) {
            ++counts_[static_cast<int>(at(0).result.kind)];
            put_result(tsv_, at(0));
        }
    }

    // Waits until the file or a worker has something, and takes it.
    bool wait() {
        pollfd ends[most_workers + 1];
        Worker* of[most_workers + 1];
        nfds_t n = 0;
        if (waiting_ && count_ < ring) {
            ends[n] = pollfd{lines_.fd(), POLLIN, 0};
            of[n++] = nullptr;
        }
        for (std::size_t i = 0; i < wanted_; ++i) {
            if (workers[i].line != nullptr) {
                ends[n] = pollfd{workers[i].process.from, POLLIN, 0};
                of[n++] = &workers[i];
            }
        }
        if (n == 0) {
            return true;
        }
        if (poll(ends, n, -1) < 0) {
            if (errno == EINTR) {
                return true;
            }
            reason_ = errno;
            lacking_ = "poll";
            return false;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (ends[i].revents == 0) {
                continue;
            }
            if (of[i] == nullptr) {
                lines_.fill();
                waiting_ = false;
            } else {
                take_result(*of[i]);
            }
        }
        return true;
    }

    int give_up() {
        child::stop_all();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: %s\n", program->name, lacking_, std::strerror(reason_));
        return trace_driver::exit_no_process;
    }

    Line_reader lines_;
    bool tsv_;
    bool waiting_ = false; // the file has nothing for now
    bool ended_ = false;
    // The lines read and not yet printed: `count_` of them from `first_`.
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    batch_line::Counts counts_ = {};
    std::size_t wanted_ = processors();
    bool no_worker_ = false;
    const char* lacking_ = "";
    int reason_ = 0;
};

} // namespace

int run_batch(const trace_driver::Program& described, const char* path, bool tsv,
              void (*load_stack)(), long max_steps) {
    program = &described;
    runner = {described.rules, described.input_form.read, load_stack, max_steps};
    // Without a standard output the table is lost before it starts.
    if (fcntl(1, F_GETFD) == -1) {
        errno = EBADF;
        return write_error();
    }
    // A closed standard input has no lines, which is not the same as an empty one.
    if (std::strcmp(path, "-") == 0 && fcntl(0, F_GETFD) == -1) {
        return cannot("read", path);
    }
    const int fd = open_batch(path);
    if (fd < 0) {
        return cannot("open", path);
    }
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    put_header(tsv);
    Batch whole(fd, tsv);
    if (const int status = whole.run(); status != 0) {
        return status;
    }
    child::stop_all();
    const int status = whole.failed() ? cannot("read", path) : batch_line::status(whole.counts());
    if (!tsv) {
        batch_line::put_counts(stdout, whole.counts());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return write_error();
    }
    return status;
}

} // namespace batch

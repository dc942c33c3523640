// Batch: the lines of a file run in process by a few workers, each sending back its result.
#include "batch.h"

#include "batch_line.h"
#include "child.h"
#include "escape.h"
#include "tsv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string_view>
#include <sys/mman.h>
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

// ---- Lines sent to a worker in blocks, results sent back ---------------------------

using outcome::Result;

// The longest line; a block of lines for a worker holds at most `block_lines` of them and,
// past its first line, at most `block_bytes` of text. A block is meant to keep its worker
// busy for about `block_time` nanoseconds, long enough that its next block comes while it
// still runs this one (a worker woken from its sleep costs the batch far more than one
// that is busy); none is worth less than `least_work`, nor a worker started for less;
// the first blocks, before a line's time is known, hold `first_lines`. A turn of the
// batch takes at most `read_turn` lines from the file, so that the first go out early.
constexpr std::size_t longest = 1 << 17;
constexpr std::size_t block_lines = 1024;
constexpr std::size_t block_bytes = 1 << 16;
constexpr std::uint64_t block_time = 300000;
constexpr std::uint64_t least_work = 100000;
constexpr std::size_t first_lines = 4;
constexpr std::size_t read_turn = 4096;

// A block as a worker is sent it: the bytes after this head, the lines, then each line
// as its length and its text.
struct Block_head {
    std::uint32_t bytes;
    std::uint32_t lines;
};
constexpr std::size_t most_block = sizeof(Block_head) + block_lines * sizeof(std::uint32_t) +
                                   (longest > block_bytes ? longest : block_bytes);

// A block's results as a worker sends them back: this head, then each line's result as
// its record head and the bytes of its detail.
struct Results_head {
    std::uint32_t bytes; // after this head
    std::uint32_t unused = 0;
    std::uint64_t nanoseconds; // that the block took
};
struct Record_head {
    std::uint32_t detail_length;
    outcome::Kind kind;
    bool cut;
    std::uint16_t unused = 0;
    std::uint64_t rows;
};
static_assert(sizeof(Record_head) == 16);
constexpr std::size_t most_record = sizeof(Record_head) + sizeof(outcome::Detail::bytes);

const trace_driver::Program* program;
constinit batch_line::Runner runner{};

std::uint64_t nanoseconds(const timespec& from, const timespec& to) {
    const auto ns = (to.tv_sec - from.tv_sec) * 1000000000L + (to.tv_nsec - from.tv_nsec);
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

// A worker: runs blocks of lines until its input ends, each block's results sent back in
// one write; a rule program whose runs each need a process of their own runs one line.
void work(int in, int out) {
    static char block[most_block];
    static char records[sizeof(Results_head) + block_lines * most_record];
    static constinit Result result{};
    for (Block_head head{}; child::read_all(in, &head, sizeof head);) {
        if (head.lines > block_lines || head.bytes > sizeof block ||
            !child::read_all(in, block, head.bytes)) {
            return;
        }
        timespec started{};
        clock_gettime(CLOCK_MONOTONIC, &started);
        std::size_t at = 0;
        std::size_t written = sizeof(Results_head);
        for (std::uint32_t i = 0; i < head.lines; ++i) {
            std::uint32_t length = 0;
            std::memcpy(&length, block + at, sizeof length);
            at += sizeof length;
            if (length > head.bytes - at) {
                return;
            }
            batch_line::run_line(runner, std::string_view(block + at, length), result);
            at += length;
            const Record_head record{static_cast<std::uint32_t>(result.detail.length), result.kind,
                                     result.detail.cut, 0, result.rows};
            std::memcpy(records + written, &record, sizeof record);
            std::memcpy(records + written + sizeof record, result.detail.bytes,
                        result.detail.length);
            written += sizeof record + result.detail.length;
        }
        timespec ended{};
        clock_gettime(CLOCK_MONOTONIC, &ended);
        const Results_head results{static_cast<std::uint32_t>(written - sizeof(Results_head)), 0,
                                   nanoseconds(started, ended)};
        std::memcpy(records, &results, sizeof results);
        if (!child::write_all(out, records, written) || program->rules->one_run_per_process) {
            return;
        }
    }
}

// ---- Lines in flight and the workers that run them ----------------------------------

// A line from its reading to its result, its detail kept here when short, else among
// the long details. `alone`: to be run in a block of its own, for the worker of its block
// died and one of its lines killed it. Small, for only the slots in use are touched.
constexpr std::size_t short_detail = 32;
struct Slot {
    std::size_t number;
    std::size_t rows;
    std::uint32_t offset; // of its text among the texts
    std::uint32_t length;
    std::uint16_t detail_length;
    enum State : unsigned char { waiting, running, done } state;
    outcome::Kind kind;
    bool cut;
    bool alone;
    char detail[short_detail];
};
static_assert(sizeof(Slot) == 64);

// The lines read and not yet printed are a ring in file order, their texts one after the
// other in a ring of bytes; the room for lines done ahead of those still running lets the
// workers go on meanwhile.
constexpr std::size_t most_workers = 16;
constexpr std::size_t ring = 16384;
constexpr std::size_t texts_size = (1 << 20) + longest;
static_assert(texts_size <= UINT32_MAX && sizeof(outcome::Detail::bytes) <= UINT16_MAX);

// A block sent to a worker and not yet answered: its lines, by their place in the file.
struct Sent {
    std::size_t line[block_lines];
    std::size_t lines;
};

// A worker holds up to two blocks, the one it runs and the next, so that it goes on from
// one to the other without waiting to be sent it. `ending`: it took no more lines.
constexpr std::size_t blocks_ahead = 2;
constexpr std::size_t most_results = sizeof(Results_head) + block_lines * most_record;
struct Worker {
    child::Process process;
    Sent* sent; // blocks_ahead of them, from sent[first], in the order sent
    std::size_t first;
    std::size_t blocks;
    bool ending;
    bool warm;      // it has answered a block, whose time was that of its start as well
    char* received; // what it sent and is not yet taken, in room of most_results bytes
    std::size_t received_length;
};

// What the batch alone uses, which its workers have fresh and empty (wipe on fork): a fork
// then copies none of its pages, nor makes the batch copy each page it writes after a fork.
// (Taking them from the workers outright, with MADV_DONTFORK, leaves a hole in their static
// storage that the sanitizers' leak check falls into at their exit.)
constexpr std::size_t page = 4096;
constexpr std::size_t huge_page = 1 << 21;
constexpr off_t long_file = 1 << 16;
constexpr std::size_t print_chunk = 1 << 14;
struct alignas(huge_page) Own {
    // First what a long batch touches all of, which its first huge page may hold.
    Slot slots[ring];
    char line_buffer[longest + 2]; // a line may fill a slot, with "\r\n" after it
    char stdout_buffer[1 << 16];
    char block[most_block];                // a block as it is sent
    Sent sent[most_workers][blocks_ahead]; // each worker's, by its place among them
    Result result;                         // one made here, or one to print
    char texts[texts_size];
    char printed[print_chunk + tsv::line_room(longest)]; // lines of the table
    char details[ring][sizeof(outcome::Detail::bytes)];  // the long ones, by slot
    char received[most_workers][most_results];           // each worker's
};
constinit Own own = {};
static_assert(sizeof own % page == 0);
constinit Worker workers[most_workers] = {};

// Keeps a result in the slot of its line.
void keep(std::size_t place, Slot& slot, outcome::Kind kind, std::size_t rows,
          std::string_view detail, bool cut) {
    slot.state = Slot::done;
    slot.kind = kind;
    slot.rows = rows;
    slot.cut = cut;
    slot.detail_length = static_cast<std::uint16_t>(detail.size());
    std::memcpy(detail.size() <= short_detail ? slot.detail : own.details[place % ring],
                detail.data(), detail.size());
}
void keep(std::size_t place, Slot& slot, const Result& result) {
    keep(place, slot, result.kind, result.rows, result.detail.text(), result.detail.cut);
}

// The result kept in a slot, in own.result.
const Result& kept(std::size_t place, const Slot& slot) {
    Result& result = own.result;
    result.kind = slot.kind;
    result.rows = slot.rows;
    result.detail.length = slot.detail_length;
    result.detail.cut = slot.cut;
    std::memcpy(result.detail.bytes,
                slot.detail_length <= short_detail ? slot.detail : own.details[place % ring],
                slot.detail_length);
    return result;
}

// The line of a worker that ended without sending its result fails, with how it ended.
void lose(std::size_t place, Slot& slot, int raw) {
    keep(place, slot,
         outcome::crashed(WIFSIGNALED(raw), WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw)));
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

// `n` right-aligned in `width` columns, as "%*zu" has it.
std::size_t put_number(char* into, std::size_t n, std::size_t width) {
    char digits[24];
    const auto length =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    const std::size_t pad = length < width ? width - length : 0;
    std::memset(into, ' ', pad);
    std::memcpy(into + pad, digits, length);
    return pad + length;
}

// Puts the line of the table for the slot's line into `into`, which has room for
// tsv::line_room(slot.length); returns its length.
std::size_t put_result(char* into, bool tsv, std::size_t place, const Slot& slot) {
    const std::string_view text(own.texts + slot.offset, slot.length);
    const Result& result = kept(place, slot);
    if (tsv) {
        return tsv::put_line(into, slot.number, text, result);
    }
    std::size_t at = put_number(into, slot.number, 4);
    std::memcpy(into + at, "  ", 2);
    at += 2;
    at += tsv::put_field(into + at, text, input_width);
    std::memcpy(into + at, "  ", 2);
    at += 2;
    const std::string_view cell = outcome::cell(result.kind);
    std::memcpy(into + at, cell.data(), cell.size());
    std::memset(into + at + cell.size(), ' ', result_width - cell.size());
    at += result_width;
    std::memcpy(into + at, "  ", 2);
    at += 2;
    at += put_number(into + at, result.rows, 5);
    if (result.detail.length > 0) {
        std::memcpy(into + at, "  ", 2);
        at += 2;
        at += tsv::put_field(into + at, result.detail.text());
        if (result.detail.cut) {
            std::memcpy(into + at, "...", 3);
            at += 3;
        }
    }
    into[at++] = '\n';
    return at;
}

// ---- The file -----------------------------------------------------------------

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
    Batch(int fd, bool tsv) : lines_(fd, own.line_buffer, sizeof own.line_buffer), tsv_(tsv) {}

    int run() {
        for (;;) {
            started_ = false;
            read_lines();
            hand_out_lines();
            print_done();
            // What is done is printed first, and the lines after it are lost.
            if (no_worker_) {
                return give_up();
            }
            if (read_ == printed_ && ended_) {
                return 0;
            }
            // What is done goes out before waiting, and a table that cannot be written stops.
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                return write_error();
            }
            if (!wait(more_now() ? 0 : -1)) {
                return give_up();
            }
        }
    }

    const batch_line::Counts& counts() const { return counts_; }
    bool failed() const { return lines_.failed(); }

  private:
    // The line at place `place` of those taken from the file.
    static Slot& at(std::size_t place) { return own.slots[place % ring]; }

    // Where the text of the next line goes when it has `length` bytes, or -1 while the
    // lines in flight still hold the room. The texts run on from the oldest's, and go back
    // to the start when the end has no room.
    long text_room(std::size_t length) const {
        if (read_ == printed_) {
            return 0;
        }
        const std::size_t oldest = at(printed_).offset;
        const Slot& newest = at(read_ - 1);
        const std::size_t next = newest.offset + newest.length;
        if (next >= oldest) {
            if (texts_size - next >= length) {
                return static_cast<long>(next);
            }
            return length < oldest ? 0 : -1;
        }
        return oldest - next > length ? static_cast<long>(next) : -1;
    }

    // Takes lines while there is room for them and they have come.
    void read_lines() {
        for (std::size_t taken = 0; taken < read_turn && !ended_ && !waiting_ &&
                                    read_ - printed_ < ring && text_room(longest) >= 0;
             ++taken) {
            File_line line{};
            switch (lines_.take(line)) {
            case Line_reader::Got::line:
                // A cut line is too long even when what it holds is blank.
                if (line.cut || !batch_line::is_skipped(std::string_view(line.text, line.length))) {
                    take(line);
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

    // Takes the line into the next slot; a line too long is done at once.
    void take(const File_line& line) {
        Slot& slot = at(read_);
        slot.offset = static_cast<std::uint32_t>(text_room(line.length));
        slot.number = line.number;
        slot.length = static_cast<std::uint32_t>(line.length);
        std::memcpy(own.texts + slot.offset, line.text, line.length);
        if (line.cut) {
            own.result = Result{outcome::Kind::unreadable, 0, {}};
            own.result.detail << "line too long at column " << line.length + 1;
            keep(read_++, slot, own.result);
            return;
        }
        ++read_;
        slot.state = Slot::waiting;
        slot.alone = false;
        ++waiting_lines_;
    }

    // Hands the waiting lines, in order and in blocks, to workers: first to idle ones,
    // starting workers while there are fewer than wanted and work for them, then as their
    // next block.
    void hand_out_lines() {
        if (ended_ && waiting_lines_ == 0) {
            let_idle_end();
        }
        while (waiting_lines_ > 0) {
            const std::size_t timed = lines_in(block_time, first_lines);
            Worker* worker = worker_with_room(timed);
            if (worker == nullptr) {
                return;
            }
            // While more lines come, a worker takes a whole block, or what waits when it is
            // idle; one still busy waits for a whole block: a few lines at a time cost a
            // message and a wake-up. What waits when no more comes for now is shared out
            // among the workers, in blocks worth that wake-up.
            const bool coming = !waiting_ && !ended_;
            if (worker->blocks > 0 && coming && waiting_lines_ < timed) {
                return;
            }
            const std::size_t spread = std::clamp((waiting_lines_ + alive_ - 1) / alive_,
                                                  std::min(lines_in(least_work, 1), timed), timed);
            const std::size_t share = program->rules->one_run_per_process ? 1
                                      : coming                            ? timed
                                                                          : spread;
            hand(*worker, share);
        }
    }

    // Sends the worker the next `share` waiting lines, fewer when their texts grow long;
    // a line to be run alone goes alone.
    void hand(Worker& worker, std::size_t share) {
        Sent& sent = worker.sent[(worker.first + worker.blocks) % blocks_ahead];
        std::size_t bytes = sizeof(Block_head);
        sent.lines = 0;
        for (std::size_t place = next_waiting_; place < read_ && sent.lines < share; ++place) {
            Slot& slot = at(place);
            if (slot.state != Slot::waiting) {
                continue;
            }
            if (sent.lines > 0 && (slot.alone || bytes + slot.length > block_bytes)) {
                break;
            }
            const auto length = static_cast<std::uint32_t>(slot.length);
            std::memcpy(own.block + bytes, &length, sizeof length);
            std::memcpy(own.block + bytes + sizeof length, own.texts + slot.offset, slot.length);
            bytes += sizeof length + slot.length;
            sent.line[sent.lines++] = place;
            slot.state = Slot::running;
            --waiting_lines_;
            if (slot.alone) {
                break;
            }
        }
        while (next_waiting_ < read_ && at(next_waiting_).state != Slot::waiting) {
            ++next_waiting_;
        }
        const Block_head head{static_cast<std::uint32_t>(bytes - sizeof(Block_head)),
                              static_cast<std::uint32_t>(sent.lines)};
        std::memcpy(own.block, &head, sizeof head);
        if (child::send(worker.process, own.block, bytes)) {
            ++worker.blocks;
            return;
        }
        // It had ended before it had these lines, which never ran: they wait again. What
        // it was sent before is answered, or lost, when its results are read.
        give_back(sent, false);
        worker.ending = true;
        if (worker.blocks == 0) {
            child::finish(worker.process);
        }
    }

    // The lines of a block that have no result wait again: to be run alone when the
    // worker died on one of them, which one unkn
    void give_back(Sent& sent, bool died_on_one) {
        for (std::size_t i = 0; i < sent.lines; ++i) {
            Slot& slot = at(sent.line[i]);
            if (slot.state != Slot::running) {
                continue;
            }
            slot.state = Slot::waiting;
            slot.alone = slot.alone || died_on_one;
            ++waiting_lines_;
            next_waiting_ = std::min(next_waiting_, sent.line[i]);
        }
        sent.lines = 0;
    }

    // Once no line is left to hand out, the workers with none in hand have their input
    // ended, so that they end meanwhile, not one after the other at the batch's end.
    void let_idle_end() {
        for (std::size_t i = 0; i < wanted_; ++i) {
            Worker& worker = workers[i];
            if (worker.process.pid > 0 && !worker.ending && worker.blocks == 0) {
                child::end_input(worker.process);
                worker.ending = true;
            }
        }
    }

    // Whether another worker is worth starting beside `taking`, the workers that take
    // lines: always when there is none (else the lines that wait would wait for ever) and
    // for a program whose runs each need a process of their own; else one start a turn, so
    // that the results that come meanwhile are taken; none for less than a block's worth
    // of work while the others can take it; and, once a line's time is known, none that
    // the lines in hand would not pay for. A start holds up the batch, and so every worker,
    // for as long as it takes; with n workers the lines' work w is done in w / n, with one
    // more in w / (n + 1): less by w / (n (n + 1)).
    bool worth_a_start(std::size_t taking, std::size_t timed) const {
        if (taking == 0 || program->rules->one_run_per_process) {
            return true;
        }
        if (started_ || waiting_lines_ < std::min(timed, lines_in(least_work, 1))) {
            return false;
        }
        const std::uint64_t work = (read_ - printed_) * line_time_;
        return line_time_ == 0 || work / (taking * (taking + 1)) > start_time_;
    }

    // A worker that may take a block now: an idle one, else a new one while there are
    // fewer than wanted, else one that has room for its next block.
    Worker* worker_with_room(std::size_t timed) {
        Worker* empty = nullptr;
        Worker* busy = nullptr;
        std::size_t alive = 0;
        std::size_t taking = 0; // of them, those that take lines
        for (std::size_t i = 0; i < wanted_; ++i) {
            Worker& worker = workers[i];
            // One let end has no result to come: its place goes to a new one.
            if (worker.process.pid > 0 && worker.ending && worker.blocks == 0) {
                child::finish(worker.process);
            }
            if (worker.process.pid <= 0) {
                empty = empty != nullptr ? empty : &worker;
                continue;
            }
            ++alive;
            if (worker.ending) {
                continue;
            }
            ++taking;
            if (worker.blocks == 0) {
                return &worker;
            }
            // A worker that runs one line and ends has no next block.
            if (worker.blocks < blocks_ahead && busy == nullptr &&
                !program->rules->one_run_per_process) {
                busy = &worker;
            }
        }
        alive_ = std::max<std::size_t>(taking, 1);
        if (empty == nullptr || !worth_a_start(taking, timed)) {
            return busy;
        }
        started_ = true;
        timespec before{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        const bool started = child::start(empty->process, work, lacking_);
        timespec after{};
        clock_gettime(CLOCK_MONOTONIC, &after);
        const std::uint64_t took = nanoseconds(before, after);
        start_time_ = start_time_ == 0 ? took : (start_time_ + took) / 2;
        if (started) {
            empty->first = 0;
            empty->blocks = 0;
            empty->ending = false;
            empty->warm = false;
            // Its room stays its own when workers move up in the table.
            if (empty->received == nullptr) {
                empty->received = own.received[empty - workers];
                empty->sent = own.sent[empty - workers];
            }
            empty->received_length = 0;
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
        return busy;
    }

    // Takes what a worker has sent: the results of each block whose results are whole.
    void take_results(Worker& worker) {
        const ssize_t n = read(worker.process.from, worker.received + worker.received_length,
                               most_results - worker.received_length);
        if (n < 0 && errno == EINTR) {
            return;
        }
        if (n <= 0) {
            lost_worker(worker);
            return;
        }
        worker.received_length += static_cast<std::size_t>(n);
        while (worker.blocks > 0 && worker.received_length >= sizeof(Results_head)) {
            Results_head results{};
            std::memcpy(&results, worker.received, sizeof results);
            const std::size_t whole = sizeof results + results.bytes;
            if (whole > most_results) {
                lost_worker(worker); // no results of a worker's
                return;
            }
            if (worker.received_length < whole) {
                return;
            }
            Sent& sent = worker.sent[worker.first];
            const std::size_t lines = sent.lines;
            if (!take_block(sent, worker.received + sizeof results, results.bytes)) {
                lost_worker(worker);
                return;
            }
            // A line's time, weighted to the latest blocks, and from a worker's first block
            // only while there is no other.
            const std::uint64_t per_line = results.nanoseconds / lines;
            if (worker.warm || line_time_ == 0) {
                line_time_ = line_time_ == 0 ? per_line + 1 : (line_time_ + per_line) / 2 + 1;
            }
            worker.warm = true;
            std::memmove(worker.received, worker.received + whole, worker.received_length - whole);
            worker.received_length -= whole;
            worker.first = (worker.first + 1) % blocks_ahead;
            --worker.blocks;
        }
        if (worker.blocks == 0 && (program->rules->one_run_per_process || worker.ending)) {
            child::finish(worker.process);
        }
    }

    // Takes the results of a block, each line's in order; false when they are not whole.
    bool take_block(Sent& sent, const char* records, std::size_t bytes) {
        std::size_t taken = 0;
        for (std::size_t i = 0; i < sent.lines; ++i) {
            Record_head record{};
            if (bytes - taken < sizeof record) {
                return false;
            }
            std::memcpy(&record, records + taken, sizeof record);
            taken += sizeof record;
            if (record.detail_length > bytes - taken ||
                record.detail_length > sizeof(outcome::Detail::bytes)) {
                return false;
            }
            keep(sent.line[i], at(sent.line[i]), record.kind, record.rows,
                 std::string_view(records + taken, record.detail_length), record.cut);
            taken += record.detail_length;
        }
        sent.lines = 0;
        return true;
    }

    // The worker died on its first block: a line alone is what killed it; of more lines,
    // each runs again alone. Its next block never ran.
    void lost_worker(Worker& worker) {
        const int raw = child::stop(worker.process);
        Sent& sent = worker.sent[worker.first];
        if (sent.lines == 1) {
            lose(sent.line[0], at(sent.line[0]), raw);
            sent.lines = 0;
        } else {
            give_back(sent, true);
        }
        for (std::size_t i = 1; i < worker.blocks; ++i) {
            give_back(worker.sent[(worker.first + i) % blocks_ahead], false);
        }
        worker.blocks = 0;
        worker.received_length = 0;
    }

    // Prints the lines done that the lines before them let through, many in one write.
    void print_done() {
        std::size_t length = 0;
        for (; printed_ < read_ && at(printed_).state == Slot::done; ++printed_) {
            const Slot& slot = at(printed_);
            // Past a few pages, not to touch more of them than that.
            if (length >= print_chunk) {
                std::fwrite(own.printed, 1, length, stdout);
                length = 0;
            }
            ++counts_[static_cast<int>(slot.kind)];
            length += put_result(own.printed + length, tsv_, printed_, slot);
        }
        std::fwrite(own.printed, 1, length, stdout);
        next_waiting_ = std::max(next_waiting_, printed_);
    }

    // Waits until the file or a worker has something, and takes it.
    bool wait(int timeout) {
        pollfd ends[most_workers + 1];
        Worker* of[most_workers + 1];
        nfds_t n = 0;
        if (waiting_ && read_ - printed_ < ring && text_room(longest) >= 0) {
            ends[n] = pollfd{lines_.fd(), POLLIN, 0};
            of[n++] = nullptr;
        }
        for (std::size_t i = 0; i < wanted_; ++i) {
            Worker& worker = workers[i];
            if (worker.process.pid > 0 && worker.blocks > 0) {
                ends[n] = pollfd{worker.process.from, POLLIN, 0};
                of[n++] = &worker;
            }
        }
        if (n == 0) {
            return true;
        }
        if (poll(ends, n, timeout) < 0) {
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
                take_results(*of[i]);
            }
        }
        return true;
    }

    // The batch stops for want of a worker: the lines that cannot be read from the first
    // not yet printed on are done without one, and printed.
    int give_up() {
        for (std::size_t place = printed_; place < read_; ++place) {
            Slot& slot = at(place);
            const bool waits = slot.state == Slot::waiting;
            if (slot.state != Slot::done &&
                !(waits && batch_line::refused(
                               runner.read, std::string_view(own.texts + slot.offset, slot.length),
                               own.result))) {
                break;
            }
            if (waits) {
                keep(place, slot, own.result);
            }
        }
        print_done();
        child::stop_all();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: %s\n", program->name, lacking_, std::strerror(reason_));
        return trace_driver::exit_no_process;
    }

    // Whether there is more to do without waiting: lines read and not taken, or lines that
    // wait for a worker yet to be started.
    bool more_now() const {
        return (!ended_ && !waiting_ && read_ - printed_ < ring && text_room(longest) >= 0) ||
               (started_ && waiting_lines_ > 0);
    }

    // How many lines take about `nanoseconds`, at least one and at most a block's; `unknown`
    // while a line's time is not known.
    std::size_t lines_in(std::uint64_t nanoseconds, std::size_t unknown) const {
        return line_time_ == 0 ? unknown
                               : static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                     nanoseconds / line_time_, 1, block_lines));
    }

    Line_reader lines_;
    std::size_t alive_ = 1;        // workers running, when last counted
    std::uint64_t start_time_ = 0; // nanoseconds that starting a worker takes, of late
    bool started_ = false;         // a worker was started in this turn
    bool tsv_;
    bool waiting_ = false; // the file has nothing for now
    bool ended_ = false;
    // The lines taken from the file, by their place: [printed_, read_) are in flight.
    std::size_t printed_ = 0;
    std::size_t read_ = 0;
    std::size_t next_waiting_ = 0; // no line before it waits
    std::size_t waiting_lines_ = 0;
    batch_line::Counts counts_ = {};
    std::size_t wanted_ = processors();
    std::uint64_t line_time_ = 0; // nanoseconds a line takes a worker; 0: not known yet
    bool no_worker_ = false;
    const char* lacking_ = "";
    int reason_ = 0;
};

} // namespace

int run_batch(const trace_driver::Program& described, const char* path, bool tsv,
              void (*load_stack)(), long max_steps) {
    program = &described;
    runner = {described.rules, described.input_form.read, load_stack, max_steps, described.locate};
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
    std::setvbuf(stdout, own.stdout_buffer, _IOFBF, sizeof own.stdout_buffer);
    // Without it the workers still run, only each start, and each page written after it,
    // costs more.
    madvise(&own, sizeof own, MADV_WIPEONFORK);
    // A long file's lines touch every page of the slots, each a fault of its own; one
    // huge page costs less than a few dozen of them.
    struct stat about {};
    if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size >= long_file) {
        madvise(&own, huge_page, MADV_HUGEPAGE);
    }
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

// Batch: the lines of a file run in children at once, each summed up from the rows it writes.
#include "batch.h"

#include "text.h"

#include <algorithm>
#include <cerrno>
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

Lines::Lines(int fd, char* buffer, std::size_t size) : fd_(fd), buffer_(buffer), size_(size) {}

bool Lines::fill() {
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
        if (n < 0) {
            failed_ = true;
        }
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(n);
        return true;
    }
}

bool Lines::next(Line& line) {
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
            line = Line{buffer_ + from, cr ? length - 1 : length, ++number_, false};
            return true;
        }
        if (skipping_) {
            start_ = end_ = 0;
        } else if (end_ - start_ == size_) {
            // No end of line in a full buffer: its bytes stand for the whole line.
            skipping_ = true;
            line = Line{buffer_, size_, ++number_, true};
            start_ = end_ = 0;
            return true;
        }
        if (ended_ || !fill()) {
            // The last line may lack its end of line.
            if (start_ == end_ || skipping_ || failed_) {
                return false;
            }
            line = Line{buffer_ + start_, end_ - start_, ++number_, false};
            start_ = end_;
            return true;
        }
    }
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool is_skipped(const Line& line) {
    std::size_t at = 0;
    while (at < line.length && is_blank(line.text[at])) {
        ++at;
    }
    return at == line.length || line.text[at] == '#';
}

namespace {

// A byte of outside text as it is shown: itself when printable, otherwise an escape,
// and the backslash doubled, so that a field is one line without tabs and reads back.
std::string_view escaped(unsigned char byte, char (&room)[5]) {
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

// Writes `text` escaped; with a `width`, cut with "..." to fit it and padded to it.
void put_field(std::string_view text, std::size_t width = 0) {
    const bool fits = width == 0 || escaped_width(text) <= width;
    const std::size_t room_for_text = fits ? SIZE_MAX : width - 3;
    std::size_t written = 0;
    char room[5];
    for (const char c : text) {
        const std::string_view shown = escaped(static_cast<unsigned char>(c), room);
        if (written + shown.size() > room_for_text) {
            break;
        }
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        written += shown.size();
    }
    if (!fits) {
        std::fputs("...", stdout);
        written += 3;
    }
    for (; written < width; ++written) {
        std::fputc(' ', stdout);
    }
}

// ---- Runs in flight -----------------------------------------------------------

enum Result { accepted, rejected, compiler_error, unreadable, failed, results };
constexpr const char* result_names[results] = {"accepted", "rejected", "compiler error",
                                               "unreadable", "failed"};

using Message = text::Text<2048>;

// One input, from its line to its result. Its child writes the rows and the engine's
// messages to one pipe: the engine writes out the rows before a message.
struct Run {
    std::size_t number;
    char text[1 << 17];
    std::size_t length;
    pid_t pid;
    int fd; // the pipe's end; -1 once the child has closed it
    bool done;
    Result result;
    Message detail;

    // The current line of what the child writes: its first bytes, its last bytes
    // (where a row's output cell and a message are) and its length.
    char head[64];
    std::size_t head_length;
    char tail[4096];
    std::size_t tail_length;
    std::size_t line_length;
    std::size_t rows;
    Message code;    // the outputs in order, as plain text
    Message message; // the message of the error row, as plain text
    Message fatal;   // the message of the compiler error
};

// Two runs for each processor, so that one can start while the other ends; at most this many.
constexpr std::size_t most_runs = 16;
Run runs[most_runs];

// A row is "$t_{N}$ &CONTROL &$USER$ &$STACK$ &$INPUT$ &OUTPUT \\"; the input column ends
// with a blank, so " $ &" ends it. A KO run ends with "\multicolumn...{Error in input: M}\\".
constexpr std::string_view row_start = "$t_{";
constexpr std::string_view input_end = " $ &";
constexpr std::string_view row_end = " \\\\";
constexpr std::string_view error_start = "\\multicolumn{5}{l}{Error in input: ";
constexpr std::string_view error_end = "}\\\\";
constexpr std::string_view fatal_start = "Compiler error: ";
constexpr std::string_view wrap_open = "\\ensuremath{";

// Pieces of text without substr, starts_with and ends_with: the exception they may throw
// would bring in the C++ library, and with it an allocation at start-up.
std::string_view part(std::string_view text, std::size_t from, std::size_t length) {
    return {text.data() + from, length};
}
bool begins(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && std::memcmp(text.data(), start.data(), start.size()) == 0;
}
bool ends(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::memcmp(text.data() + text.size() - end.size(), end.data(), end.size()) == 0;
}

// Appends a cell as plain text: an operand without the "\ensuremath{...}" around it.
void put_plain(Message& to, std::string_view cell) {
    while (!cell.empty()) {
        const std::size_t wrap = std::min(cell.find(wrap_open), cell.size());
        to << part(cell, 0, wrap);
        cell.remove_prefix(wrap);
        if (cell.empty()) {
            return;
        }
        cell.remove_prefix(wrap_open.size());
        std::size_t close = 0;
        for (int depth = 1; close < cell.size(); ++close) {
            depth += cell[close] == '{' ? 1 : cell[close] == '}' ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        to << part(cell, 0, close);
        cell.remove_prefix(std::min(close + 1, cell.size()));
    }
}

void end_line(Run& run) {
    const std::string_view head(run.head, run.head_length);
    const std::string_view tail(run.tail, run.tail_length);
    const bool whole = run.line_length == run.tail_length;
    if (begins(head, row_start) && ends(tail, row_end)) {
        ++run.rows;
        const std::size_t cell = tail.rfind(input_end);
        if (cell != std::string_view::npos) {
            const std::size_t from = cell + input_end.size();
            const std::string_view output = part(tail, from, tail.size() - row_end.size() - from);
            if (!output.empty()) {
                run.code << (run.code.length > 0 ? "; " : "");
                put_plain(run.code, output);
            }
        }
    } else if (whole && begins(head, error_start) && ends(tail, error_end)) {
        put_plain(run.message, part(tail, error_start.size(),
                                    tail.size() - error_start.size() - error_end.size()));
    } else if (whole && begins(head, fatal_start)) {
        run.fatal.clear();
        run.fatal << part(tail, fatal_start.size(), tail.size() - fatal_start.size());
    }
    run.head_length = run.tail_length = run.line_length = 0;
}

void add_to_line(Run& run, const char* bytes, std::size_t n) {
    const std::size_t into_head = std::min(n, sizeof run.head - run.head_length);
    std::memcpy(run.head + run.head_length, bytes, into_head);
    run.head_length += into_head;
    if (n >= sizeof run.tail) {
        std::memcpy(run.tail, bytes + n - sizeof run.tail, sizeof run.tail);
        run.tail_length = sizeof run.tail;
    } else {
        const std::size_t kept = std::min(run.tail_length, sizeof run.tail - n);
        std::memmove(run.tail, run.tail + run.tail_length - kept, kept);
        std::memcpy(run.tail + kept, bytes, n);
        run.tail_length = kept + n;
    }
    run.line_length += n;
}

void take_output(Run& run, const char* chunk, std::size_t n) {
    while (n > 0) {
        const auto* newline = static_cast<const char*>(std::memchr(chunk, '\n', n));
        const std::size_t piece =
            newline != nullptr ? static_cast<std::size_t>(newline - chunk) : n;
        add_to_line(run, chunk, piece);
        if (newline == nullptr) {
            return;
        }
        end_line(run);
        chunk += piece + 1;
        n -= piece + 1;
    }
}

// ---- Starting and ending a run ------------------------------------------------

const trace_driver::Program* program;
void (*stack_loader)();
const Run* running; // in a child: its own run

void ignore(stack_aut::Symbol) {}

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "%s: %s: %s\n", program->name, what, std::strerror(errno));
    std::exit(71);
}

void run_input() {
    stack_aut::init_stack_automaton();
    trace_driver::Refusal refusal{};
    program->input_form.read(running->text, running->length, stack_aut::add_to_input, refusal);
    stack_loader();
    stack_aut::start_stack_automaton(program->initial);
}

// Takes the line into `run` and reads it; starts its child when it can be read.
void start(Run& run, const Line& line) {
    run.number = line.number;
    run.length = std::min(line.length, sizeof run.text);
    std::memcpy(run.text, line.text, run.length);
    run.detail.clear();
    run.code.clear();
    run.message.clear();
    run.fatal.clear();
    run.rows = run.head_length = run.tail_length = run.line_length = 0;
    run.done = true;
    run.result = unreadable;
    trace_driver::Refusal refusal{};
    if (line.cut) {
        run.detail << "line too long at column " << run.length + 1;
        return;
    }
    if (!program->input_form.read(line.text, line.length, ignore, refusal)) {
        // As the driver shows a refusal: the piece cut to 64 bytes.
        constexpr std::size_t shown = 64;
        run.detail << refusal.problem;
        if (refusal.length > 0) {
            run.detail << " '" << std::string_view(refusal.text, std::min(refusal.length, shown))
                       << (refusal.length > shown ? "...'" : "'");
        }
        run.detail << " at column " << refusal.column;
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        give_up("pipe");
    }
    std::fflush(stdout); // nothing of the table may reach the child's output
    run.pid = fork();
    if (run.pid < 0) {
        give_up("fork");
    }
    if (run.pid == 0) {
        dup2(ends[1], 1);
        dup2(ends[1], 2);
        running = &run;
        run_input();
        std::exit(0);
    }
    close(ends[1]);
    run.fd = ends[0];
    run.done = false;
}

void end(Run& run) {
    close(run.fd);
    run.fd = -1;
    int raw = 0;
    while (waitpid(run.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    run.done = true;
    if (WIFSIGNALED(raw)) {
        run.result = failed;
        run.detail << "stopped by signal " << static_cast<std::size_t>(WTERMSIG(raw));
        return;
    }
    const Message* detail = nullptr;
    switch (WEXITSTATUS(raw)) {
    case 0:
        run.result = accepted;
        detail = &run.code;
        break;
    case 1:
        run.result = rejected;
        detail = &run.message;
        break;
    case 2:
        run.result = compiler_error;
        detail = &run.fatal;
        break;
    default:
        run.result = failed;
        run.detail << "exit status " << static_cast<std::size_t>(WEXITSTATUS(raw));
        return;
    }
    run.detail << detail->text() << (detail->cut ? "..." : "");
}

char chunk[1 << 16];

// Waits until a running child writes or ends, and takes what it wrote.
void wait_for_children(std::size_t first, std::size_t count, std::size_t slots) {
    pollfd ends[most_runs];
    Run* of[most_runs];
    nfds_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Run& run = runs[(first + i) % slots];
        if (!run.done) {
            ends[n] = pollfd{run.fd, POLLIN, 0};
            of[n++] = &run;
        }
    }
    if (poll(ends, n, -1) < 0) {
        if (errno == EINTR) {
            return;
        }
        give_up("poll");
    }
    for (nfds_t i = 0; i < n; ++i) {
        if (ends[i].revents == 0) {
            continue;
        }
        const ssize_t got = read(ends[i].fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            end(*of[i]);
        } else {
            take_output(*of[i], chunk, static_cast<std::size_t>(got));
        }
    }
}

std::size_t processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(static_cast<std::size_t>(2 * n), std::size_t{1}, most_runs);
}

// ---- The table --------------------------------------------------------------

constexpr std::size_t input_width = 24;
constexpr std::size_t result_width = 14;

void put_header(bool tsv) {
    if (tsv) {
        std::fputs("line\tinput\tresult\trows\tdetail\n", stdout);
    } else {
        std::printf("%4s  %-*s  %-*s  %5s  %s\n", "line", static_cast<int>(input_width), "input",
                    static_cast<int>(result_width), "result", "rows", "detail");
    }
}

void put_result(bool tsv, const Run& run) {
    const std::string_view text(run.text, run.length);
    const char* result = result_names[run.result];
    if (tsv) {
        std::printf("%zu\t", run.number);
        put_field(text);
        std::printf("\t%s\t%zu\t", result, run.rows);
        put_field(run.detail.text());
        std::fputc('\n', stdout);
        return;
    }
    std::printf("%4zu  ", run.number);
    put_field(text, input_width);
    std::printf("  %-*s  %5zu", static_cast<int>(result_width), result, run.rows);
    if (run.detail.length > 0) {
        std::fputs("  ", stdout);
        put_field(run.detail.text());
    }
    std::fputc('\n', stdout);
}

void put_summary(const std::size_t (&counts)[results]) {
    std::size_t inputs = 0;
    for (const std::size_t n : counts) {
        inputs += n;
    }
    std::printf("%zu input%s: %zu accepted, %zu rejected, %zu compiler error%s, %zu unreadable",
                inputs, inputs == 1 ? "" : "s", counts[accepted], counts[rejected],
                counts[compiler_error], counts[compiler_error] == 1 ? "" : "s", counts[unreadable]);
    if (counts[failed] > 0) {
        std::printf(", %zu failed", counts[failed]);
    }
    std::fputc('\n', stdout);
}

// ---- The file -----------------------------------------------------------------

// A line may fill a run's room, with its end of line after it.
char line_buffer[sizeof Run::text + 1];
char stdout_buffer[1 << 16];

void put_path(const char* path) {
    if (std::strcmp(path, "-") == 0) {
        std::fputs("standard input", stderr);
        return;
    }
    std::fputc('\'', stderr);
    char room[5];
    for (const char* p = path; *p != '\0'; ++p) {
        const std::string_view shown = escaped(static_cast<unsigned char>(*p), room);
        std::fwrite(shown.data(), 1, shown.size(), stderr);
    }
    std::fputc('\'', stderr);
}

int cannot(const char* what, const char* path) {
    const int reason = errno;
    std::fprintf(stderr, "%s: cannot %s ", program->name, what);
    put_path(path);
    std::fprintf(stderr, ": %s\n", std::strerror(reason));
    return 66;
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
    std::fprintf(stderr, "write error: %s\n", std::strerror(errno));
    return 3;
}

} // namespace

int run(const trace_driver::Program& described, const char* path, bool tsv, void (*load_stack)()) {
    program = &described;
    stack_loader = load_stack;
    // Without a standard output the table is lost before it starts.
    if (fcntl(1, F_GETFD) == -1) {
        errno = EBADF;
        return write_error();
    }
    // A closed standard input or error would hand its number to the file or a pipe.
    if (fcntl(0, F_GETFD) == -1 || fcntl(2, F_GETFD) == -1) {
        for (int fd = 0; fd <= 2;) {
            fd = open("/dev/null", O_RDWR);
            if (fd > 2) {
                close(fd);
            }
        }
    }
    const int fd = open_batch(path);
    if (fd < 0) {
        return cannot("open", path);
    }
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    put_header(tsv);

    // The runs in flight are a ring in the order of their lines: `count` of them
    // from `first`. Each is printed once it and all before it are done.
    const std::size_t slots = processors();
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t counts[results] = {};
    Lines lines(fd, line_buffer, sizeof line_buffer);
    bool more = true;
    for (;;) {
        for (Line line{}; more && count < slots;) {
            more = lines.next(line);
            if (more && !is_skipped(line)) {
                start(runs[(first + count) % slots], line);
                ++count;
            }
        }
        for (; count > 0 && runs[first].done; first = (first + 1) % slots, --count) {
            ++counts[runs[first].result];
            put_result(tsv, runs[first]);
            // Each line goes out as it is done, and a table that cannot be written stops.
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                return write_error();
            }
        }
        if (count == 0 && !more) {
            break;
        }
        if (count > 0 && (count == slots || !more)) {
            wait_for_children(first, count, slots);
        }
    }
    const int status = lines.failed() ? cannot("read", path) : counts[unreadable] > 0 ? 65 : 0;
    if (!tsv) {
        put_summary(counts);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return write_error();
    }
    return status;
}

} // namespace batch

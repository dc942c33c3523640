// Batch: the lines of a file run one by one, their traces summed up from the rows the children
// write.
#include "batch.h"

#include "child.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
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

// ---- Text in fixed buffers --------------------------------------------------

// Text put together in a fixed buffer; what does not fit is left out and marked.
template <std::size_t capacity>
struct Text {
    char bytes[capacity];
    std::size_t length = 0;
    bool cut = false;

    void clear() {
        length = 0;
        cut = false;
    }
    Text& operator<<(std::string_view text) {
        const std::size_t n = std::min(text.size(), capacity - length);
        std::memcpy(bytes + length, text.data(), n);
        length += n;
        cut = cut || n < text.size();
        return *this;
    }
    Text& operator<<(std::size_t number) {
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%zu", number);
        return *this << std::string_view(digits, static_cast<std::size_t>(std::max(n, 0)));
    }
    std::string_view text() const { return {bytes, length}; }
};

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

// ---- What the child wrote -------------------------------------------------

// A row is "$t_{N}$ &CONTROL &$USER$ &$STACK$ &$INPUT$ &OUTPUT \\"; the input column ends
// with a blank, so " $ &" ends it. A KO run ends with "\multicolumn...{Error in input: M}\\".
constexpr std::string_view row_start = "$t_{";
constexpr std::string_view input_end = " $ &";
constexpr std::string_view row_end = " \\\\";
constexpr std::string_view error_start = "\\multicolumn{5}{l}{Error in input: ";
constexpr std::string_view error_end = "}\\\\";
constexpr std::string_view wrap_open = "\\ensuremath{";

// The current line of the child's output: its first bytes, its last bytes (where the
// output cell and an error row's message are) and its length.
char line_head[64];
char line_tail[4096];
std::size_t head_length;
std::size_t tail_length;
std::size_t line_length;

std::size_t rows;
Text<2048> code;    // the outputs in order, as plain text
Text<2048> message; // the message of the error row, as plain text

// Appends a cell as plain text: an operand without the "\ensuremath{...}" around it.
void put_plain(Text<2048>& to, std::string_view cell) {
    while (!cell.empty()) {
        const std::size_t wrap = std::min(cell.find(wrap_open), cell.size());
        to << cell.substr(0, wrap);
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
        to << cell.substr(0, close);
        cell.remove_prefix(std::min(close + 1, cell.size()));
    }
}

void end_line() {
    const std::string_view head(line_head, head_length);
    const std::string_view tail(line_tail, tail_length);
    if (head.starts_with(row_start) && tail.ends_with(row_end)) {
        ++rows;
        const std::size_t cell = tail.rfind(input_end);
        if (cell != std::string_view::npos) {
            const std::string_view output = tail.substr(
                cell + input_end.size(), tail.size() - row_end.size() - cell - input_end.size());
            if (!output.empty()) {
                if (code.length > 0) {
                    code << "; ";
                }
                put_plain(code, output);
            }
        }
    } else if (head.starts_with(error_start) && line_length == tail_length &&
               tail.ends_with(error_end)) {
        put_plain(message, tail.substr(error_start.size(),
                                       tail.size() - error_start.size() - error_end.size()));
    }
    head_length = tail_length = line_length = 0;
}

void add_to_line(const char* bytes, std::size_t n) {
    const std::size_t into_head = std::min(n, sizeof line_head - head_length);
    std::memcpy(line_head + head_length, bytes, into_head);
    head_length += into_head;
    if (n >= sizeof line_tail) {
        std::memcpy(line_tail, bytes + n - sizeof line_tail, sizeof line_tail);
        tail_length = sizeof line_tail;
    } else {
        const std::size_t kept = std::min(tail_length, sizeof line_tail - n);
        std::memmove(line_tail, line_tail + tail_length - kept, kept);
        std::memcpy(line_tail + kept, bytes, n);
        tail_length = kept + n;
    }
    line_length += n;
}

void take_rows(const char* chunk, std::size_t n) {
    while (n > 0) {
        const auto* newline = static_cast<const char*>(std::memchr(chunk, '\n', n));
        const std::size_t piece =
            newline != nullptr ? static_cast<std::size_t>(newline - chunk) : n;
        add_to_line(chunk, piece);
        if (newline == nullptr) {
            return;
        }
        end_line();
        chunk += piece + 1;
        n -= piece + 1;
    }
}

// ---- One input --------------------------------------------------------------

const trace_driver::Program* program;
void (*stack_loader)();
Line input;

void ignore(stack_aut::Symbol) {}

void run_input() {
    stack_aut::init_stack_automaton();
    trace_driver::Refusal refusal{};
    program->input_form.read(input.text, input.length, stack_aut::add_to_input, refusal);
    stack_loader();
    stack_aut::start_stack_automaton(program->initial);
}

enum Result { accepted, rejected, compiler_error, unreadable, failed, results };
constexpr const char* result_names[results] = {"accepted", "rejected", "compiler error",
                                               "unreadable", "failed"};

Text<2048> detail;

// Reads the line and runs it; leaves its detail in `detail`.
Result run_line(const Line& line) {
    detail.clear();
    trace_driver::Refusal refusal{};
    if (line.cut) {
        detail << "line too long at column " << line.length + 1;
        return unreadable;
    }
    if (!program->input_form.read(line.text, line.length, ignore, refusal)) {
        // As the driver shows a refusal: the piece cut to 64 bytes.
        constexpr std::size_t shown = 64;
        detail << refusal.problem;
        if (refusal.length > 0) {
            detail << " '" << std::string_view(refusal.text, std::min(refusal.length, shown))
                   << (refusal.length > shown ? "...'" : "'");
        }
        detail << " at column " << refusal.column;
        return unreadable;
    }
    input = line;
    rows = head_length = tail_length = line_length = 0;
    code.clear();
    message.clear();
    child::start(program->name, run_input, child::Errors::drop);
    const child::End end = child::finish(take_rows);
    if (end.signal != 0) {
        detail << "stopped by signal " << static_cast<std::size_t>(end.signal);
        return failed;
    }
    switch (end.status) {
    case 0:
        detail << code.text() << (code.cut ? "..." : "");
        return accepted;
    case 1:
        detail << message.text() << (message.cut ? "..." : "");
        return rejected;
    case 2:
        detail << child::compiler_error();
        return compiler_error;
    default:
        detail << "exit status " << static_cast<std::size_t>(end.status);
        return failed;
    }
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

void put_result(bool tsv, const Line& line, Result result) {
    const std::size_t shown_rows = result == unreadable ? 0 : rows;
    const std::string_view text(line.text, line.length);
    if (tsv) {
        std::printf("%zu\t", line.number);
        put_field(text);
        std::printf("\t%s\t%zu\t", result_names[result], shown_rows);
        put_field(detail.text());
        std::fputc('\n', stdout);
        return;
    }
    std::printf("%4zu  ", line.number);
    put_field(text, input_width);
    std::printf("  %-*s  %5zu", static_cast<int>(result_width), result_names[result], shown_rows);
    if (detail.length > 0) {
        std::fputs("  ", stdout);
        put_field(detail.text());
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

char line_buffer[1 << 17];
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

// The file's descriptor, kept above the standard streams, which a child run may
// have to fill; -1 when it cannot be opened.
int open_batch(const char* path) {
    if (std::strcmp(path, "-") == 0) {
        return 0;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat about {};
    if (fd >= 0 && fstat(fd, &about) == 0 && S_ISDIR(about.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    if (fd >= 0 && fd <= 2) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = high;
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
    const int fd = open_batch(path);
    if (fd < 0) {
        return cannot("open", path);
    }
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    put_header(tsv);
    Lines lines(fd, line_buffer, sizeof line_buffer);
    std::size_t counts[results] = {};
    for (Line line{}; lines.next(line);) {
        if (is_skipped(line)) {
            continue;
        }
        const Result result = run_line(line);
        ++counts[result];
        put_result(tsv, line, result);
        // Each line goes out as it is done, and a table that cannot be written stops.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            return write_error();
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

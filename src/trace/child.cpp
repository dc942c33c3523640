// Child run: fork, two pipes read with poll, the errors held in memory and then a temporary file.
#include "child.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child {

namespace {

char chunk[1 << 16];

// The run's standard error: the first bytes here, the rest in an unlinked
// temporary file, so that holding it back costs no heap and has no limit.
char err_head[1 << 16];
std::size_t head_length;
int err_spill = -1;
// The last bytes, where the engine's final message stands.
char err_tail[4096];
std::size_t tail_length;
Errors errors_wanted;

void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

int open_spill() {
    const int fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    char name[] = "/tmp/stack-aut-errors-XXXXXX";
    const int named = mkstemp(name);
    if (named >= 0) {
        unlink(name);
    }
    return named;
}

void keep_error(const char* bytes, std::size_t length) {
    if (length >= sizeof err_tail) {
        std::memcpy(err_tail, bytes + length - sizeof err_tail, sizeof err_tail);
        tail_length = sizeof err_tail;
    } else {
        const std::size_t kept = std::min(tail_length, sizeof err_tail - length);
        std::memmove(err_tail, err_tail + tail_length - kept, kept);
        std::memcpy(err_tail + kept, bytes, length);
        tail_length = kept + length;
    }
    if (errors_wanted == Errors::drop) {
        return;
    }
    const std::size_t into_head = std::min(length, sizeof err_head - head_length);
    std::memcpy(err_head + head_length, bytes, into_head);
    head_length += into_head;
    if (into_head == length) {
        return;
    }
    if (err_spill < 0) {
        err_spill = open_spill();
    }
    // Without a temporary file the rest goes out at once rather than being lost.
    write_all(err_spill >= 0 ? err_spill : 2, bytes + into_head, length - into_head);
}

[[noreturn]] void give_up(const char* program, const char* what) {
    std::fprintf(stderr, "%s: %s: %s\n", program, what, std::strerror(errno));
    std::exit(71);
}

const char* program_name;
pid_t pid;
End last_end;
int out[2];
int err[2];

} // namespace

bool output_open() {
    if (fcntl(1, F_GETFD) != -1) {
        return true;
    }
    std::fprintf(stderr, "write error: %s\n", std::strerror(EBADF));
    return false;
}

void start(const char* program, void (*body)(), Errors errors) {
    program_name = program;
    errors_wanted = errors;
    head_length = 0;
    tail_length = 0;
    if (err_spill >= 0) {
        close(err_spill);
        err_spill = -1;
    }
    // A closed standard input or error would hand its number to a pipe end,
    // which the child's own standard streams then overwrite.
    for (int fd = 0; fd <= 2;) {
        fd = open("/dev/null", O_RDWR);
        if (fd < 0) {
            give_up(program, "/dev/null");
        }
        if (fd > 2) {
            close(fd);
        }
    }
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        give_up(program, "pipe");
    }
    std::fflush(nullptr);
    pid = fork();
    if (pid < 0) {
        give_up(program, "fork");
    }
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        body();
        std::exit(0);
    }
    close(out[1]);
    close(err[1]);
}

End finish(void (*take_out)(const char*, std::size_t)) {
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_ends = 2;
    while (open_ends > 0) {
        if (poll(ends, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            give_up(program_name, "poll");
        }
        for (pollfd& end : ends) {
            if (end.fd < 0 || end.revents == 0) {
                continue;
            }
            const ssize_t n = read(end.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                close(end.fd);
                end.fd = -1;
                --open_ends;
                continue;
            }
            const auto length = static_cast<std::size_t>(n);
            if (end.fd == out[0]) {
                take_out(chunk, length);
            } else {
                keep_error(chunk, length);
            }
        }
    }
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    last_end = WIFEXITED(raw) ? End{WEXITSTATUS(raw), 0} : End{128 + WTERMSIG(raw), WTERMSIG(raw)};
    return last_end;
}

std::string_view compiler_error() {
    // Only the engine's fatal end has a compiler error; the text may stand elsewhere too.
    if (last_end.signal != 0 || last_end.status != 2) {
        return {};
    }
    constexpr std::string_view lead = "Compiler error: ";
    const std::string_view tail(err_tail, tail_length);
    // The engine writes its message last, at the start of a line.
    for (std::size_t at = tail.rfind(lead); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : tail.rfind(lead, at - 1)) {
        if (at == 0 ? tail_length < sizeof err_tail : tail[at - 1] == '\n') {
            // Cut by hand: substr would pull in the C++ library for its exception.
            std::string_view message = tail;
            message.remove_prefix(at + lead.size());
            return std::string_view(message.data(), std::min(message.find('\n'), message.size()));
        }
    }
    return {};
}

void pass_on_errors() {
    std::fflush(stderr);
    write_all(2, err_head, head_length);
    if (err_spill < 0) {
        return;
    }
    lseek(err_spill, 0, SEEK_SET);
    for (ssize_t n; (n = read(err_spill, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return;
        }
        write_all(2, chunk, static_cast<std::size_t>(n));
    }
}

int conclude(const char* program, End end) {
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int reason = errno;
    pass_on_errors();
    if (end.signal != 0) {
        std::fprintf(stderr, "%s: the run was stopped by signal %d\n", program, end.signal);
    }
    if (!written) {
        std::fprintf(stderr, "write error: %s\n", std::strerror(reason));
        return 3;
    }
    return end.status;
}

} // namespace child

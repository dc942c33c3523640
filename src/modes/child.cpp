// Child processes: fork, two pipes, /dev/null for the rest, and no child left behind.
#include "child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child {

namespace {

// Every process started and not yet finished or stopped, for the ways out that cannot
// know about them: a signal's handler, exit.
constexpr int most = 64;
volatile pid_t started[most];

// The signals that end this process by default, and that a terminal or a pipe sends.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
bool handled[sizeof ending_signals / sizeof *ending_signals];

int null_fd = -1;

void kill_all() {
    for (volatile pid_t& pid : started) {
        const pid_t p = pid;
        if (p > 0) {
            kill(p, SIGKILL);
            while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid = 0;
        }
    }
}

// Ends the children, then this process as the signal would have: the handler was reset
// on entry and the signal is blocked until it returns.
void on_ending_signal(int signal) {
    const int saved = errno;
    kill_all();
    raise(signal);
    errno = saved;
}

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : ending_signals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Once: what ends this process ends its children first. A signal ignored by whoever
// started this process stays ignored.
void install() {
    static bool installed;
    if (installed) {
        return;
    }
    installed = true;
    std::atexit(stop_all);
    for (std::size_t i = 0; i < sizeof ending_signals / sizeof *ending_signals; ++i) {
        struct sigaction now {};
        if (sigaction(ending_signals[i], nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction mine {};
        mine.sa_handler = on_ending_signal;
        mine.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&mine.sa_mask);
        handled[i] = sigaction(ending_signals[i], &mine, nullptr) == 0;
    }
}

void forget(pid_t pid) {
    for (volatile pid_t& p : started) {
        if (p == pid) {
            p = 0;
        }
    }
}

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Closes every descriptor from `from` to `to`, both included.
void close_between(unsigned from, unsigned to) {
    if (from > to) {
        return;
    }
    if (close_range(from, to, 0) == 0) {
        return;
    }
    const long open_max = sysconf(_SC_OPEN_MAX);
    const unsigned last =
        open_max > 0 && open_max < 1 << 20 ? static_cast<unsigned>(open_max) : 1 << 20;
    for (unsigned fd = from; fd <= to && fd < last; ++fd) {
        close(static_cast<int>(fd));
    }
}

// In the child: nothing of the parent's but the two pipe ends.
[[noreturn]] void become(pid_t parent, const sigset_t& old_mask, int in, int out,
                         void (*body)(int, int)) {
    // Killed when the parent dies; a parent already gone has missed that.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(0);
    }
    for (volatile pid_t& p : started) {
        p = 0;
    }
    for (std::size_t i = 0; i < sizeof ending_signals / sizeof *ending_signals; ++i) {
        if (handled[i]) {
            signal(ending_signals[i], SIG_DFL);
        }
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    for (int fd = 0; fd <= 2; ++fd) {
        dup2(null_fd, fd);
    }
    const auto low = static_cast<unsigned>(in < out ? in : out);
    const auto high = static_cast<unsigned>(in < out ? out : in);
    close_between(3, low - 1);
    close_between(low + 1, high - 1);
    close_between(high + 1, ~0U);
    body(in, out);
    _exit(0);
}

} // namespace

bool start(Process& process, void (*body)(int in, int out), const char*& lacking) {
    install();
    lacking = "/dev/null";
    if (null_fd < 0) {
        null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd < 0) {
            return false;
        }
    }
    // A closed standard descriptor would hand its number to a pipe end, and this
    // process's own messages would go down that pipe.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && dup2(null_fd, fd) != fd) {
            return false;
        }
    }
    int to[2];
    int from[2];
    lacking = "pipe";
    if (pipe2(to, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(from, O_CLOEXEC) != 0) {
        const int reason = errno;
        close(to[0]);
        close(to[1]);
        errno = reason;
        return false;
    }
    int slot = 0;
    while (slot < most && started[slot] != 0) {
        ++slot;
    }
    // A signal that comes while the child is being made waits until it is on the list.
    const sigset_t ending = ending_set();
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &ending, &old_mask);
    const pid_t parent = getpid();
    const pid_t pid = slot < most ? fork() : -1;
    if (pid == 0) {
        become(parent, old_mask, to[0], from[1], body);
    }
    const int reason = slot < most ? errno : EAGAIN;
    if (pid > 0) {
        started[slot] = pid;
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    close(to[0]);
    close(from[1]);
    if (pid < 0) {
        close(to[1]);
        close(from[0]);
        lacking = "fork";
        errno = reason;
        return false;
    }
    process = Process{pid, to[1], from[0]};
    return true;
}

bool send(Process& process, const void* bytes, std::size_t length) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &pipe_only, &old_mask);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const auto* at = static_cast<const char*>(bytes);
    bool sent = true;
    while (length > 0) {
        const ssize_t n = write(process.to, at, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            sent = false;
            break;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    // The signal of a write to a process that has ended is this write's, not to be kept.
    if (!sent && !was_pending) {
        const timespec now{};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return sent;
}

int finish(Process& process) {
    close_fd(process.to);
    close_fd(process.from);
    int raw = 0;
    while (waitpid(process.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    forget(process.pid);
    process.pid = -1;
    return raw;
}

void stop(Process& process) {
    if (process.pid > 0) {
        kill(process.pid, SIGKILL);
        finish(process);
    }
}

bool read_all(int fd, void* into, std::size_t length) {
    auto* at = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t n = read(fd, at, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* bytes, std::size_t length) {
    const auto* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = write(fd, at, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t processors(std::size_t at_most) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(static_cast<std::size_t>(n), std::size_t{1}, at_most);
}

void stop_all() {
    const sigset_t ending = ending_set();
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &ending, &old_mask);
    kill_all();
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

} // namespace child

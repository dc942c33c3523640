// Child processes: fork, two pipes, /dev/null for the rest, and no child left behind.
#include "child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child {

namespace {

// Every process started and not yet finished or stopped, for the ways out that cannot
// know about them: a signal's handler, exit.
constexpr int most = 64;
volatile pid_t started[most];
volatile bool grouped[most]; // started[i] leads a process group of its own

// The signals that end this process by default, and that a terminal or a pipe sends.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
bool handled[sizeof ending_signals / sizeof *ending_signals];

int null_fd = -1;

// All are killed first and then waited for, so that they end side by side.
void kill_all() {
    for (int i = 0; i < most; ++i) {
        const pid_t p = started[i];
        if (p > 0) {
            if (grouped[i]) {
                kill(-p, SIGKILL);
            }
            kill(p, SIGKILL);
        }
    }
    for (volatile pid_t& pid : started) {
        const pid_t p = pid;
        if (p > 0) {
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

// Ends what is left of the group of a process that has ended and is not yet waited for,
// so that its number cannot have gone to another group, then waits for it.
int reap(Process& process) {
    if (process.group) {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        kill(-process.pid, SIGKILL);
    }
    int raw = 0;
    while (waitpid(process.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    forget(process.pid);
    process.pid = -1;
    return raw;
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
                         void (*body)(int, int), bool own_group) {
    // Killed when the parent dies; a parent already gone has missed that.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(0);
    }
    if (own_group) {
        setpgid(0, 0);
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
    null_fd = -1; // closed below: a process this one starts opens its own
    const auto low = static_cast<unsigned>(in < out ? in : out);
    const auto high = static_cast<unsigned>(in < out ? out : in);
    close_between(3, low - 1);
    close_between(low + 1, high - 1);
    close_between(high + 1, ~0U);
    body(in, out);
    _exit(0);
}

} // namespace

bool start(Process& process, void (*body)(int in, int out), const char*& lacking, bool own_group) {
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
    // A socket, so that a write to a process that has ended fails without a signal.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to) != 0) {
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
        become(parent, old_mask, to[0], from[1], body, own_group);
    }
    const int reason = slot < most ? errno : EAGAIN;
    if (pid > 0) {
        // Both sides set the group, so that it is there whichever runs first.
        if (own_group) {
            setpgid(pid, pid);
        }
        grouped[slot] = own_group;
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
    process = Process{pid, to[1], from[0], own_group, -1};
    if (own_group) {
        process.watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    }
    return true;
}

bool send(Process& process, const void* bytes, std::size_t length) {
    const auto* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = ::send(process.to, at, length, MSG_NOSIGNAL);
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

long offer(Process& process, const void* bytes, std::size_t length) {
    for (;;) {
        const ssize_t n = ::send(process.to, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

void end_input(Process& process) { close_fd(process.to); }

int finish(Process& process) {
    close_fd(process.to);
    close_fd(process.from);
    close_fd(process.watch);
    return reap(process);
}

bool ended(Process& process, int& raw) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
        return false;
    }
    raw = finish(process);
    return true;
}

void end_group(const Process& process) {
    siginfo_t info{};
    if (process.group &&
        waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
        kill(-process.pid, SIGKILL);
    }
}

int stop(Process& process) {
    if (process.pid <= 0) {
        return 0;
    }
    if (process.group) {
        kill(-process.pid, SIGKILL);
    }
    kill(process.pid, SIGKILL);
    return finish(process);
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

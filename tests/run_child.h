// Runs a function or a program in a child process and captures what it wrote.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test {

struct Outcome {
    std::string out;
    std::string err;
    int status; // exit status, or 128 + signal number
};

// Where the child's standard output goes; `into_stderr` shares the file of
// standard error, as `2>&1` does.
// past_size_limit: captured, under a file size limit of 100 bytes (`ulimit -f`).
enum class Stdout { capture, dev_full, closed, into_stderr, past_size_limit };

namespace detail {

constexpr rlim_t output_limit = 64u << 20;
constexpr unsigned time_limit_seconds = 120;

inline std::string slurp(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
    }
    std::fclose(f);
    return text;
}

template <typename Child>
Outcome run(Stdout where, bool others_closed, Child child) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fflush(nullptr); // nothing of the parent's may be written twice
    const pid_t pid = fork();
    if (pid == 0) {
        // A runaway child must neither fill the disk nor hang the suite.
        const rlim_t most = where == Stdout::past_size_limit ? 100 : output_limit;
        const rlimit size{most, most};
        setrlimit(RLIMIT_FSIZE, &size);
        alarm(time_limit_seconds);
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        if (where == Stdout::capture || where == Stdout::past_size_limit) {
            dup2(fileno(out), 1);
        } else if (where == Stdout::dev_full) {
            dup2(open("/dev/full", O_WRONLY), 1);
        } else {
            close(1);
        }
        dup2(fileno(err), 2);
        if (where == Stdout::into_stderr) {
            dup2(fileno(err), 1);
        }
        if (others_closed) {
            close(0);
            close(2);
        }
        child();
        std::_Exit(120); // the child must end on its own
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return Outcome{slurp(out), slurp(err), status};
}

} // namespace detail

// Runs `body` in a fresh child; a body that returns ends the child with status 0.
inline Outcome run_function(void (*body)(), Stdout where = Stdout::capture) {
    return detail::run(where, false, [body] {
        body();
        std::exit(0);
    });
}

// Runs the program at `path` (searched for in PATH when it has no slash) with
// `args` (argv[1] on) in a child.
// With `others_closed`, standard input and standard error are closed, as
// `<&- 2>&-` leaves them.
inline Outcome run_program(const std::string& path, const std::vector<std::string>& args,
                           Stdout where = Stdout::capture, bool others_closed = false) {
    return detail::run(where, others_closed, [&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(path.c_str(), argv.data());
        std::_Exit(127);
    });
}

} // namespace test

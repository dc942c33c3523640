// Trace document: preamble, header row, the rows of a run, and the end of the document.
#include "trace_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

namespace trace_document {

namespace {

// Needs nothing beyond a basic TeX installation. The stack head points left at
// the symbol under it, the input head right at its symbol.
constexpr char preamble[] = R"(\documentclass[10pt]{article}
\usepackage[a4paper,landscape,margin=12mm]{geometry}
\usepackage{longtable}
\usepackage{array}
\usepackage{amssymb}
\usepackage{textcomp}
\usepackage{color}
\definecolor{head}{rgb}{0.75,0.05,0.05}
\newcommand{\SP}{\mathord{\color{head}\scriptstyle\blacktriangleleft}}
\newcommand{\IP}{\mathord{\color{head}\scriptstyle\blacktriangleright}}
\providecommand{\cent}{\mbox{\textcent}}
\newcommand{\codeoperand}[1]{$\mathtt{#1}$}
% The rows separate symbols by blanks, which math mode would swallow: inside
% the table a blank is a medium space in math and a word space in text.
{\catcode`\ =\active\gdef {\ifmmode\mskip\medmuskip\else\space\fi}}
\pagestyle{empty}
\begin{document}
\small
\setlength{\tabcolsep}{5pt}
\renewcommand{\arraystretch}{1.15}
\catcode`\ =\active
\begin{longtable}{@{}r>{\ttfamily}llll>{\ttfamily\let\ensuremath\codeoperand}l@{}}
\textbf{Row} & \normalfont\bfseries Control state & \textbf{User state} & \textbf{Stack} & \textbf{Input} & \normalfont\bfseries Output \\
\hline
\endfirsthead
\textbf{Row} & \normalfont\bfseries Control state & \textbf{User state} & \textbf{Stack} & \textbf{Input} & \normalfont\bfseries Output \\
\hline
\endhead
)";

constexpr char ending[] = R"(\end{longtable}
\end{document}
)";

constexpr char compiler_error[] = "Compiler error: ";

// The run's standard error, passed on once the document is complete, so that
// `2>&1` leaves the document whole in front of it.
char err_text[4096];
std::size_t err_length;
char chunk[1 << 16];
char stdout_buffer[1 << 16];

// The part of the run's output after its last newline: a row is copied only
// once it is whole, since a run stopped by a signal leaves one cut off.
char row_tail[1 << 16];
std::size_t tail_length;

// Copies everything from `fd` until its end, through `each`.
template <typename Each>
void drain(int fd, Each each) {
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        each(static_cast<std::size_t>(n));
    }
}

void copy_rows(std::size_t n) {
    static_assert(sizeof row_tail >= sizeof chunk, "the rest of a chunk always fits");
    std::size_t whole = n; // up to the chunk's last newline
    while (whole > 0 && chunk[whole - 1] != '\n') {
        --whole;
    }
    const std::size_t rest = n - whole;
    // A row longer than the tail holds goes out in pieces, as it comes.
    if (whole > 0 || rest > sizeof row_tail - tail_length) {
        std::fwrite(row_tail, 1, tail_length, stdout);
        tail_length = 0;
        std::fwrite(chunk, 1, whole, stdout);
    }
    std::memcpy(row_tail + tail_length, chunk + whole, rest);
    tail_length += rest;
}

void keep_error(std::size_t n) {
    const std::size_t kept = std::min(n, sizeof err_text - err_length);
    std::memcpy(err_text + err_length, chunk, kept);
    err_length += kept;
    std::fwrite(chunk + kept, 1, n - kept, stderr); // more than a run ever writes there
}

// Writes a message as LaTeX text, each special character as itself.
void put_as_text(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (std::strchr("#$%&_{}", c) != nullptr) {
            std::fputc('\\', stdout);
            std::fputc(c, stdout);
        } else if (c == '\\') {
            std::fputs("\\textbackslash{}", stdout);
        } else if (c == '^' || c == '~') {
            std::fputc('\\', stdout);
            std::fputc(c, stdout);
            std::fputs("{}", stdout);
        } else {
            std::fputc(c, stdout);
        }
    }
}

void put_compiler_error_row() {
    if (err_length < sizeof compiler_error - 1 ||
        std::memcmp(err_text, compiler_error, sizeof compiler_error - 1) != 0) {
        return;
    }
    const char* message = err_text + sizeof compiler_error - 1;
    const char* end = static_cast<const char*>(
        std::memchr(message, '\n', err_length - (sizeof compiler_error - 1)));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - message)
                                              : err_length - (sizeof compiler_error - 1);
    std::fputs("\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Compiler error:} \\texttt{", stdout);
    put_as_text(message, length);
    std::fputs("}}\\\\\n", stdout);
}

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "assignment-trace: %s: %s\n", what, std::strerror(errno));
    std::exit(71);
}

} // namespace

int write(void (*run)()) {
    // Without a standard output the document is lost before it starts.
    if (fcntl(1, F_GETFD) == -1) {
        std::fprintf(stderr, "write error: %s\n", std::strerror(EBADF));
        return 3;
    }
    // A closed standard input or error would hand its number to a pipe end,
    // which the child's own standard streams then overwrite.
    for (int fd = 0; fd <= 2;) {
        fd = open("/dev/null", O_RDWR);
        if (fd < 0) {
            give_up("/dev/null");
        }
        if (fd > 2) {
            close(fd);
        }
    }
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        give_up("pipe");
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child > 0) {
        std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
    if (child < 0) {
        give_up("fork");
    }
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        run();
        std::exit(0);
    }
    close(out[1]);
    close(err[1]);

    std::fputs(preamble, stdout);
    // The run writes to its standard error only after its last row, and far
    // less than a pipe holds, so reading the rows first cannot block it.
    drain(out[0], copy_rows);
    drain(err[0], keep_error);
    close(out[0]);
    close(err[0]);
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }

    int status = 0;
    if (WIFEXITED(raw)) {
        status = WEXITSTATUS(raw);
        if (tail_length > 0) { // every row ends with a newline; keep what came
            std::fwrite(row_tail, 1, tail_length, stdout);
            std::fputs("\n", stdout);
        }
        put_compiler_error_row();
    } else {
        // The row being written when the signal came is cut off; it is left out.
        status = 128 + WTERMSIG(raw);
        std::fprintf(stdout,
                     "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Run stopped by signal %d}}\\\\\n",
                     WTERMSIG(raw));
    }
    std::fputs(ending, stdout);
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int reason = errno;
    std::fwrite(err_text, 1, err_length, stderr);
    if (!WIFEXITED(raw)) {
        std::fprintf(stderr, "assignment-trace: the run was stopped by signal %d\n", WTERMSIG(raw));
    }
    if (!written) {
        std::fprintf(stderr, "write error: %s\n", std::strerror(reason));
        return 3;
    }
    return status;
}

} // namespace trace_document

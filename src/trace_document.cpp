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

// The run's standard error, kept to find the compiler error in it.
char err_text[4096];
std::size_t err_length;
char chunk[1 << 16];
char stdout_buffer[1 << 16];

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
    if (std::strncmp(err_text, compiler_error, sizeof compiler_error - 1) != 0) {
        return;
    }
    const char* message = err_text + sizeof compiler_error - 1;
    const char* end = static_cast<const char*>(
        std::memchr(message, '\n', err_length - (sizeof compiler_error - 1)));
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - message) : std::strlen(message);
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
    // The run writes its error line after its last row, so its standard error
    // stays far below a pipe's capacity while the rows are copied.
    drain(out[0], [](std::size_t n) { std::fwrite(chunk, 1, n, stdout); });
    drain(err[0], [](std::size_t n) {
        const std::size_t kept = std::min(n, sizeof err_text - 1 - err_length);
        std::memcpy(err_text + err_length, chunk, kept);
        err_length += kept;
        std::fwrite(chunk, 1, n, stderr);
    });
    close(out[0]);
    close(err[0]);
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);

    put_compiler_error_row();
    std::fputs(ending, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "write error: %s\n", std::strerror(errno));
        return 3;
    }
    return status;
}

} // namespace trace_document

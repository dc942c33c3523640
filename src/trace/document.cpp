// Trace document: preamble, header row, the rows of a run, and the end of the document.
#include "document.h"

#include "child.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>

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

char stdout_buffer[1 << 16];

// The part of the run's output after its last newline: a row is copied only
// once it is whole, since a run stopped by a signal leaves one cut off.
char row_tail[1 << 16];
std::size_t tail_length;

void copy_rows(const char* chunk, std::size_t n) {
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
    const std::size_t kept = std::min(rest, sizeof row_tail);
    std::fwrite(chunk + whole, 1, rest - kept, stdout);
    std::memcpy(row_tail + tail_length, chunk + n - kept, kept);
    tail_length += kept;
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

void put_compiler_error_row(std::string_view message) {
    std::fputs("\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Compiler error:} \\texttt{", stdout);
    put_as_text(message.data(), message.size());
    std::fputs("}}\\\\\n", stdout);
}

} // namespace

int write(const trace_driver::Program& program, void (*run)()) {
    // Without a standard output the document is lost before it starts.
    if (fcntl(1, F_GETFD) == -1) {
        std::fprintf(stderr, "write error: %s\n", std::strerror(EBADF));
        return 3;
    }
    child::start(program.name, run, child::Errors::hold);
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::fputs(preamble, stdout);
    const child::End end = child::finish(copy_rows);
    if (end.signal == 0) {
        if (tail_length > 0) { // every row ends with a newline; keep what came
            std::fwrite(row_tail, 1, tail_length, stdout);
            std::fputs("\n", stdout);
        }
        if (end.status == 2 && !child::compiler_error().empty()) {
            put_compiler_error_row(child::compiler_error());
        }
    } else {
        // The row being written when the signal came is cut off; it is left out.
        std::fprintf(stdout,
                     "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Run stopped by signal %d}}\\\\\n",
                     end.signal);
    }
    std::fputs(ending, stdout);
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int reason = errno;
    child::pass_on_errors();
    if (end.signal != 0) {
        std::fprintf(stderr, "%s: the run was stopped by signal %d\n", program.name, end.signal);
    }
    if (!written) {
        std::fprintf(stderr, "write error: %s\n", std::strerror(reason));
        return 3;
    }
    return end.status;
}

} // namespace trace_document

// Trace document: preamble, header row, the rows of a run, and the end of the document.
#include "document.h"

#include "child.h"
#include "rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace trace_document {

namespace {

// Needs nothing beyond a basic TeX installation. The stack head points left at
// the symbol under it, the input head right at its symbol.
constexpr char preamble[] = R"(\documentclass[10pt]{article}
\usepackage[a4paper,landscape,margin=12mm]{geometry}
\usepackage{longtable}
\usepackage{array}
\usepackage{amsmath}
\usepackage{amssymb}
\usepackage{textcomp}
\usepackage{color}
\definecolor{head}{rgb}{0.75,0.05,0.05}
\definecolor{changed}{rgb}{0.05,0.3,0.8}
\newcommand{\SP}{\mathord{\color{head}\scriptstyle\blacktriangleleft}}
\newcommand{\IP}{\mathord{\color{head}\scriptstyle\blacktriangleright}}
% With --changes: a stack symbol that differs from the row before, a head that moved.
\newcommand{\changed}[1]{{\color{changed}\boldsymbol{#1}}}
\newcommand{\SPmoved}{\mathord{\color{changed}\blacktriangleleft}}
\newcommand{\IPmoved}{\mathord{\color{changed}\blacktriangleright}}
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

constexpr char table_end[] = "\\end{longtable}\n";
constexpr char ending[] = "\\end{document}\n";

char stdout_buffer[1 << 16];

void put_as_printed(const char* bytes, std::size_t n) { std::fwrite(bytes, 1, n, stdout); }

// Writes a row with its changes marked; every other line as it came.
void put_marked(const rows::Line& line) {
    const char* text = line.text.data();
    if (line.kind != rows::Kind::row || line.first) {
        put_as_printed(text, line.text.size());
        return;
    }
    put_as_printed(text, line.stack_begin);
    for (int i = 0; i < line.height; ++i) {
        const std::string_view symbol = rows::symbol(i);
        std::fputs(rows::changed(i) ? " \\changed{" : " ", stdout);
        put_as_printed(symbol.data(), symbol.size());
        std::fputs(rows::changed(i) ? "}" : "", stdout);
        if (i == line.head - 1) {
            std::fputs(line.head_moved ? "{\\SPmoved}" : "{\\SP}", stdout);
        }
    }
    std::size_t at = line.stack_end;
    if (line.has_input_mark && line.input_head_moved) {
        put_as_printed(text + at, line.input_mark - at);
        std::fputs("{\\IPmoved}", stdout);
        at = line.input_mark + std::strlen("{\\IP}");
    }
    put_as_printed(text + at, line.text.size() - at);
}

void put_with_changes(const char* bytes, std::size_t n) { rows::read(bytes, n, put_marked); }

void (*put_rows)(const char*, std::size_t) = put_as_printed;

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
        put_rows(row_tail, tail_length);
        tail_length = 0;
        put_rows(chunk, whole);
    }
    const std::size_t kept = std::min(rest, sizeof row_tail);
    put_rows(chunk + whole, rest - kept);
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

// The states by number, for the control column; the marks, when the rows have them.
void put_legend(const trace_driver::Program& program, Rows shown) {
    if (program.state_names != nullptr && program.state_names[0] != nullptr) {
        // Ragged: each entry is a box, and only the glue between them may stretch.
        std::fputs("\\par\\medskip\\begingroup\\raggedright\\noindent\\textbf{States:}%\n", stdout);
        for (int i = 0; program.state_names[i] != nullptr; ++i) {
            std::fprintf(stdout, "\\quad\\mbox{%d~\\texttt{", i + 1);
            put_as_text(program.state_names[i], std::strlen(program.state_names[i]));
            std::fputs("}}%\n", stdout);
        }
        std::fputs("\\par\\endgroup\n", stdout);
    }
    if (shown == Rows::with_changes) {
        std::fputs("\\par\\smallskip\\noindent\\textbf{Marked:}\\quad"
                   "$\\changed{X}$ a stack symbol that differs from the row before,\\quad"
                   "$\\SPmoved$ $\\IPmoved$ a head that moved.\\par\n",
                   stdout);
    }
}

} // namespace

int write(const trace_driver::Program& program, void (*run)(), Rows shown) {
    if (!child::output_open()) {
        return 3;
    }
    child::start(program.name, run, child::Errors::hold);
    if (shown == Rows::with_changes) {
        rows::start(program.vocabulary);
        put_rows = put_with_changes;
    }
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::fputs(preamble, stdout);
    const child::End end = child::finish(copy_rows);
    if (end.signal == 0) {
        if (tail_length > 0) { // every row ends with a newline; keep what came
            put_rows(row_tail, tail_length);
            put_rows("\n", 1);
        }
        const std::string_view unread = shown == Rows::with_changes ? rows::unfinished() : "";
        put_as_printed(unread.data(), unread.size());
        if (!child::compiler_error().empty()) {
            put_compiler_error_row(child::compiler_error());
        }
    } else {
        // The row being written when the signal came is cut off; it is left out.
        std::fprintf(stdout,
                     "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Run stopped by signal %d}}\\\\\n",
                     end.signal);
    }
    std::fputs(table_end, stdout);
    put_legend(program, shown);
    std::fputs(ending, stdout);
    return child::conclude(program.name, end);
}

} // namespace trace_document

// Trace document: preamble, header row, the rows of a run, and the end of the document.
#include "document.h"

#include "escape.h"
#include "latex_rows.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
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
)";

// A table of rows with its header row, repeated on every page.
constexpr char table_start[] =
    R"(\begin{longtable}{@{}r>{\ttfamily}llll>{\ttfamily\let\ensuremath\codeoperand}l@{}}
\textbf{Row} & \normalfont\bfseries Control state & \textbf{User state} & \textbf{Stack} & \textbf{Input} & \normalfont\bfseries Output \\
\hline
\endfirsthead
\textbf{Row} & \normalfont\bfseries Control state & \textbf{User state} & \textbf{Stack} & \textbf{Input} & \normalfont\bfseries Output \\
\hline
\endhead
)";

// The same with the column of each row's rule.
constexpr char table_with_rules_start[] =
    R"(\begin{longtable}{@{}r>{\ttfamily}llll>{\ttfamily\let\ensuremath\codeoperand}lr@{}}
\textbf{Row} & \normalfont\bfseries Control state & \textbf{User state} & \textbf{Stack} & \textbf{Input} & \normalfont\bfseries Output & \textbf{Rule} \\
\hline
\endfirsthead
\textbf{Row} & \normalfont\bfseries Control state & \textbf{User state} & \textbf{Stack} & \textbf{Input} & \normalfont\bfseries Output & \textbf{Rule} \\
\hline
\endhead
)";

constexpr char table_end[] = "\\end{longtable}\n";
constexpr char ending[] = "\\end{document}\n";

char stdout_buffer[1 << 16];

// The rows as the run hands them over, with what changed since the row before marked
// when that is asked for: a stack symbol is changed where it is new, or another than
// the row before had in its slot; symbols are compared by identity, as the engine does.
class Rows_observer final : public stack_aut::Observer {
  public:
    // `rules`: the program whose rules' lines a last column shows; null: no such column.
    void start(Rows shown, const stack_aut::Rules* rules) {
        shown_ = shown;
        rules_ = rules;
        height_ = SP_ = IP_ = 0;
        std::fill(std::begin(fired_), std::end(fired_), false);
    }

    void step(const stack_aut::Step& step) override {
        const std::string_view cell = rule_cell(step.rule);
        if (shown_ == Rows::as_printed || step.t == 0) {
            latex_rows::write_row(stdout, step, nullptr, cell);
        } else {
            for (int i = 0; i < step.height; ++i) {
                changed_[i] = i >= height_ || (i >= step.stack_from && before_[i] != step.stack[i]);
            }
            const latex_rows::Marks marks{changed_, step.SP != SP_, step.IP != IP_};
            latex_rows::write_row(stdout, step, &marks, cell);
        }
        std::copy_n(step.stack + step.stack_from, step.height - step.stack_from,
                    before_ + step.stack_from);
        height_ = step.height;
        SP_ = step.SP;
        IP_ = step.IP;
    }

    void end(const stack_aut::End& end) override { end_ = end; }

    const stack_aut::End& ended() const { return end_; }

    // Whether rule number `rule` made a step of the run.
    bool fired(int rule) const { return rule >= 1 && rule < most_rules && fired_[rule]; }
    static constexpr int most_rules = 4096;

  private:
    // The line of the rule that made the step, "~" where none is named: a cell that is
    // never empty, so that the row has it.
    std::string_view rule_cell(int rule) {
        if (rules_ == nullptr) {
            return {};
        }
        const stack_aut::Rule_source source = rules_->rule_source != nullptr && rule != 0
                                                  ? rules_->rule_source(rules_->self, rule)
                                                  : stack_aut::Rule_source{};
        if (source.line == 0) {
            return "~";
        }
        if (rule < most_rules) {
            fired_[rule] = true;
        }
        const std::to_chars_result r = std::to_chars(cell_, cell_ + sizeof cell_, source.line);
        return {cell_, static_cast<std::size_t>(r.ptr - cell_)};
    }

    Rows shown_ = Rows::as_printed;
    const stack_aut::Rules* rules_ = nullptr;
    bool fired_[most_rules]{};
    char cell_[24]{};
    stack_aut::Symbol before_[stack_aut::stack_capacity]{};
    bool changed_[stack_aut::stack_capacity]{};
    int height_ = 0;
    int SP_ = 0;
    int IP_ = 0;
    stack_aut::End end_{};
};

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

// How the run ended, where the rows do not show it: KO's error row, or a row that says
// what stopped the run.
void put_end(const stack_aut::End& end) {
    switch (end.how) {
    case stack_aut::Ending::normal:
    case stack_aut::Ending::ok:
        return;
    case stack_aut::Ending::ko:
        latex_rows::write_error_row(stdout, end);
        return;
    case stack_aut::Ending::compiler_error: {
        const std::string_view message = latex_rows::message_text(end.format, end.operand);
        std::fputs("\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Compiler error:} \\texttt{", stdout);
        put_as_text(message.data(), message.size());
        std::fputs("}}\\\\\n", stdout);
        return;
    }
    case stack_aut::Ending::budget_spent:
        std::fprintf(stdout,
                     "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Step budget spent:} the run did "
                     "not end within %ld steps}\\\\\n",
                     end.steps);
        return;
    case stack_aut::Ending::loops:
        std::fprintf(stdout,
                     "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{The run loops:} row %ld is row %ld "
                     "again, and rows %ld to %ld would repeat forever}\\\\\n",
                     end.steps, end.loop_from, end.loop_from, end.steps - 1);
        return;
    }
}

// The states by number, for the control column; the marks, when the rows have them.
void put_legend(const char* const* state_names, Rows shown) {
    if (state_names != nullptr && state_names[0] != nullptr) {
        // Ragged: each entry is a box, and only the glue between them may stretch.
        std::fputs("\\par\\medskip\\begingroup\\raggedright\\noindent\\textbf{States:}%\n", stdout);
        for (int i = 0; state_names[i] != nullptr; ++i) {
            std::fprintf(stdout, "\\quad\\mbox{%d~\\texttt{", i + 1);
            put_as_text(state_names[i], std::strlen(state_names[i]));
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

constinit Rows_observer rows;

// A run's rows as a table, with the row of its end.
stack_aut::End put_table(const stack_aut::Run& run, Rows shown, bool rules) {
    rows.start(shown, rules ? run.rules : nullptr);
    std::fputs(rules ? table_with_rules_start : table_start, stdout);
    stack_aut::run(run, rows);
    put_end(rows.ended());
    std::fputs(table_end, stdout);
    return rows.ended();
}

// The rules that made a step of the run, by their lines, each as written.
void put_rules(const stack_aut::Rules& rules) {
    if (rules.rule_source == nullptr) {
        return;
    }
    std::fputs("\\par\\medskip\\noindent\\textbf{Rules:}\\par\n", stdout);
    for (int r = 1; r < Rows_observer::most_rules; ++r) {
        const stack_aut::Rule_source source = rules.rule_source(rules.self, r);
        if (source.line == 0) {
            break;
        }
        if (rows.fired(r)) {
            std::fprintf(stdout, "\\noindent\\mbox{%d~\\texttt{", source.line);
            const std::string_view text =
                text::part(source.text, source.text.find_first_not_of(" \t"));
            put_as_text(text.data(), text.size());
            std::fputs("}}\\par\n", stdout);
        }
    }
}

} // namespace

int write(const trace_driver::Program& program, const stack_aut::Run& run, Rows shown, bool rules) {
    // Without a standard output the document is lost before it starts.
    if (fcntl(1, F_GETFD) == -1) {
        text::say_write_error(EBADF);
        return stack_aut::exit_write_error;
    }
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::fputs(preamble, stdout);
    const stack_aut::End end = put_table(run, shown, rules);
    put_legend(program.state_names, shown);
    if (rules) {
        put_rules(*run.rules);
    }
    std::fputs(ending, stdout);
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int reason = errno;
    latex_rows::say_end(end);
    if (program.explain != nullptr) {
        program.explain(end);
    }
    if (!written) {
        text::say_write_error(reason);
        return stack_aut::exit_write_error;
    }
    return stack_aut::status_of(end.how);
}

bool write_pair(const Titled (&runs)[2]) {
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::fputs(preamble, stdout);
    for (const Titled& each : runs) {
        std::fputs("\\section*{", stdout);
        put_as_text(each.title, std::strlen(each.title));
        std::fputs("}\n", stdout);
        put_table(each.run, Rows::as_printed, false);
        put_legend(each.run.rules->state_names, Rows::as_printed);
    }
    std::fputs(ending, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

void start_class() {
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::fputs(preamble, stdout);
}

void put_class_file(const char* file, const char* line, const Titled* runs) {
    std::fputs("\\section*{", stdout);
    put_as_text(file, std::strlen(file));
    std::fputs("}\n", stdout);
    put_as_text(line, std::strlen(line));
    std::fputs("\n\n", stdout);
    for (int i = 0; runs != nullptr && i < 2; ++i) {
        std::fputs("\\subsection*{", stdout);
        put_as_text(runs[i].title, std::strlen(runs[i].title));
        std::fputs("}\n", stdout);
        put_table(runs[i].run, Rows::as_printed, false);
        put_legend(runs[i].run.rules->state_names, Rows::as_printed);
    }
}

bool finish_class(const char* summary) {
    std::fputs("\\section*{Summary}\n", stdout);
    put_as_text(summary, std::strlen(summary));
    std::fputs("\n", stdout);
    std::fputs(ending, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

} // namespace trace_document

// The trace as a LaTeX document: it wraps the bare rows, compiles, and reads right.
#include "document.h"
#include "latex_safe.h"
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TracedRun {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string added;              // what the document adds after the rows
    std::vector<std::string> shown; // texts a reader finds in the PDF
};

std::string error_row(const std::string& message) {
    return "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Compiler error:} \\texttt{" + message +
           "}}\\\\\n";
}

std::string semicolons(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += "; ";
    }
    return all;
}

const TracedRun runs[] = {
    // pdftotext reads the underscore of a typewriter name as a blank.
    {"builtin",
     {},
     0,
     "",
     {"t0", "t100", "LOAD I0", "CALL FLOAT", "STO R0", "Control state", "States:", "1 assignment 1",
      "20 code assignment 2", "23 code assignment 5"}},
    {"ko",
     {"--input", "; X Y := I K ;"},
     1,
     "",
     {"t82", "7,KO", "LOAD B0", "Error in input: no coercion for type B0"}},
    {"fatal",
     {"--input", "; X Y"},
     2,
     error_row("examining input beyond its end"),
     {"t4", "2,9", "Compiler error: examining input beyond its end"}},
    {"escaped",
     {"--input", semicolons(99)},
     2,
     error_row("input buffer overflow while adding \\textbackslash{}\\$"),
     {"t0", "Compiler error: input buffer overflow while adding \\$"}},
    {"markers",
     {"--input", "; Q ;", "--stack", ""},
     1,
     "",
     {"t2", "\xc2\xa2 ; Q ; $", "Error in input: identifier missing"}},
};

std::vector<std::string> with_document(std::vector<std::string> args) {
    args.insert(args.begin(), "--document");
    return args;
}

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    const std::size_t end = text.rfind(to);
    if (start == std::string::npos || end == std::string::npos || end < start + from.size()) {
        return "<not found>";
    }
    return text.substr(start + from.size(), end - start - from.size());
}

// Names the case in the test list instead of dumping its bytes.
void PrintTo(const TracedRun& each, std::ostream* os) { *os << each.name; }

class Document : public testing::TestWithParam<TracedRun> {};

// Everything between the table header and the table's end is the run's own
// output, byte for byte; only a compiler error adds a row that names it. The
// legend of the states follows the table.
TEST_P(Document, HoldsTheBareRowsUnchanged) {
    const TracedRun& run = GetParam();
    const test::Outcome bare = test::run_program(ASSIGNMENT_TRACE, run.args);
    const test::Outcome doc = test::run_program(ASSIGNMENT_TRACE, with_document(run.args));
    EXPECT_EQ(doc.status, run.status);
    EXPECT_EQ(bare.status, run.status);
    EXPECT_EQ(doc.err, bare.err);
    EXPECT_EQ(doc.out.rfind("\\documentclass", 0), 0u);
    EXPECT_EQ(between(doc.out, "\\endhead\n", "\\end{longtable}\n"), bare.out + run.added);
}

// ---- With --changes: the rows with what changed since the row before marked ----

struct Shown {
    std::vector<std::string> stack; // the stack's symbols, bottom first
    int head = 0;                   // the slot under the stack head
    std::string input;              // the input cell
};

// Reads a row's stack and input cells; the runs here have no blank in a symbol.
Shown shown_in(const std::string& row) {
    const std::vector<std::string> cell = test::row_cells(row);
    Shown shown;
    const std::string mark = "{\\SP}";
    std::istringstream words(cell[3].substr(1, cell[3].size() - 2));
    for (std::string word; words >> word;) {
        if (word.size() >= mark.size() &&
            word.compare(word.size() - mark.size(), mark.size(), mark) == 0) {
            word.resize(word.size() - mark.size());
            shown.head = static_cast<int>(shown.stack.size());
        }
        shown.stack.push_back(word);
    }
    shown.input = cell[4];
    return shown;
}

// The row as --changes should write it after `before`, worked out from the bare rows.
std::string marked(const std::string& row, const std::string& before) {
    const std::vector<std::string> cell = test::row_cells(row);
    const Shown now = shown_in(row);
    const Shown then = shown_in(before);
    std::string stack = "$";
    for (std::size_t i = 0; i < now.stack.size(); ++i) {
        const bool changed = i >= then.stack.size() || then.stack[i] != now.stack[i];
        stack += changed ? " \\changed{" + now.stack[i] + "}" : " " + now.stack[i];
        if (static_cast<int>(i) == now.head) {
            stack += now.head != then.head ? "{\\SPmoved}" : "{\\SP}";
        }
    }
    std::string input = now.input;
    if (const std::size_t at = input.find("{\\IP}");
        at != std::string::npos && input != then.input) {
        input.replace(at, 5, "{\\IPmoved}");
    }
    return cell[0] + " &" + cell[1] + " &" + cell[2] + " &" + stack + "$ &" + input + " &" +
           cell[5] + " \\\\";
}

TEST_P(Document, WithChangesMarksWhatDiffersFromTheRowBefore) {
    const TracedRun& run = GetParam();
    std::vector<std::string> args = with_document(run.args);
    args.push_back("--changes");
    const test::Outcome bare = test::run_program(ASSIGNMENT_TRACE, run.args);
    const test::Outcome doc = test::run_program(ASSIGNMENT_TRACE, args);
    EXPECT_EQ(doc.status, run.status);
    EXPECT_EQ(doc.err, bare.err);
    const std::vector<std::string> rows = test::lines(bare.out);
    std::string expected;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        const bool is_row = rows[t].rfind("$t_{", 0) == 0;
        expected += (is_row && t > 0 ? marked(rows[t], rows[t - 1]) : rows[t]) + "\n";
    }
    EXPECT_EQ(between(doc.out, "\\endhead\n", "\\end{longtable}\n"), expected + run.added);
    EXPECT_NE(doc.out.find("\\textbf{Marked:}"), std::string::npos);
}

// With the changes marked or without, the document compiles and reads the same.
TEST_P(Document, CompilesAndShowsTheRowsThatMatter) {
    const TracedRun& run = GetParam();
    char dir_template[] = "/tmp/trace-document-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    for (const char* variant : {"", "--changes"}) {
        std::vector<std::string> args = with_document(run.args);
        const std::string name = run.name + std::string(*variant != '\0' ? "-changes" : "");
        if (*variant != '\0') {
            args.push_back(variant);
        }
        const std::string tex = dir + "/" + name + ".tex";
        { std::ofstream(tex, std::ios::binary) << test::run_program(ASSIGNMENT_TRACE, args).out; }
        // The second pass settles the column widths of the long table.
        for (int pass = 1; pass <= 2; ++pass) {
            const test::Outcome latex =
                test::run_program("pdflatex", {"-halt-on-error", "-interaction=nonstopmode",
                                               "-output-directory=" + dir, tex});
            ASSERT_EQ(latex.status, 0) << test::read_file(dir + "/" + name + ".log");
        }
        const std::string pdf = dir + "/" + name + ".pdf";
        const test::Outcome text = test::run_program("pdftotext", {"-layout", pdf, "-"});
        ASSERT_EQ(text.status, 0) << text.err;
        for (const std::string& shown : run.shown) {
            EXPECT_NE(text.out.find(shown), std::string::npos) << name << ": " << shown << "\n"
                                                               << text.out;
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Runs, Document, testing::ValuesIn(runs),
                         [](const testing::TestParamInfo<TracedRun>& p) { return p.param.name; });

std::string golden(const std::string& name) {
    return test::read_file(std::string(GOLDEN_DIR) + "/" + name + ".tex");
}

// With --rules each row of a rule file's run ends in the line of the rule that made its
// step, and the rules that made one stand after the table; the document compiles.
TEST(Document, WithRulesNamesEachRowsRuleByItsLine) {
    const test::Outcome doc = test::run_program(TWO_SA, {ASSIGNMENT_2SA, "--document", "--rules"});
    ASSERT_EQ(doc.status, 0) << doc.err;
    const std::string file = test::read_file(ASSIGNMENT_2SA);
    const std::vector<std::string> lines = test::lines(file);
    const std::vector<std::string> plain = test::lines(test::run_program(ASSIGNMENT_TRACE, {}).out);
    const std::vector<std::string> rows =
        test::lines(between(doc.out, "\\endhead\n", "\\end{longtable}\n"));
    ASSERT_EQ(rows.size(), plain.size());
    for (std::size_t t = 0; t < rows.size(); ++t) {
        // The row as printed, then one cell more: ~ in row 0, the rule's line after it.
        const std::string head = plain[t].substr(0, plain[t].size() - 3);
        ASSERT_EQ(rows[t].substr(0, head.size()), head) << t;
        const std::string cell = rows[t].substr(head.size() + 2, rows[t].size() - head.size() - 5);
        if (t == 0) {
            EXPECT_EQ(cell, "~");
            continue;
        }
        const std::size_t line = std::stoul(cell);
        ASSERT_LE(line, lines.size()) << t;
        EXPECT_NE(lines[line - 1].find("->"), std::string::npos) << t << ": " << lines[line - 1];
        EXPECT_NE(doc.out.find("\\mbox{" + cell + "~\\texttt{"), std::string::npos) << cell;
    }
    char dir_template[] = "/tmp/trace-rules-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string tex = dir + "/rules.tex";
    { std::ofstream(tex, std::ios::binary) << doc.out; }
    const test::Outcome latex =
        test::run_program("pdflatex", {"-halt-on-error", "-interaction=nonstopmode",
                                       "-output-directory=" + dir, tex});
    EXPECT_EQ(latex.status, 0) << test::read_file(dir + "/rules.log");
    std::filesystem::remove_all(dir);
}

// Every command a rule file's texts may use, each where it may stand, compiles in the
// trace's document and in the diagram's: the safe list holds nothing LaTeX refuses.
TEST(Document, EveryCommandATextMayUseCompiles) {
    using text::Latex_mode;
    std::string symbols, output;
    int count = 0;
    for (std::size_t i = 0; !text::latex_command(i).empty(); ++i) {
        const std::string command = "\\" + std::string(text::latex_command(i));
        const auto safe = [](const std::string& t, Latex_mode m) {
            return text::check_latex(t, m, true).fault == text::Latex_fault::none;
        };
        bool used = false;
        for (const std::string& form : {command, command + "{x}"}) {
            if (!used && safe("a_{" + form + "}", Latex_mode::math)) {
                symbols += "symbols s" + std::to_string(count++) + " = \"a_{" + form + "}\"\n";
                used = true;
            }
            if (!used && safe(form, Latex_mode::text)) {
                output += " " + form + "{}";
                used = true;
            }
        }
        EXPECT_TRUE(used) << command;
    }
    std::string stack = "stack";
    for (int i = 0; i < count; ++i) {
        stack += " s" + std::to_string(i);
    }
    char dir_template[] = "/tmp/trace-safe-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string file = dir + "/all.2sa";
    {
        std::ofstream(file, std::ios::binary)
            << "automaton all\n"
            << symbols << stack << "\nstate s\n  always -> output \"" << output
            << " %s\" \"\\beta\", KO\n";
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{file, "--document"},
          std::vector<std::string>{file, "--diagram", "tikz", "--document"}}) {
        const test::Outcome doc = test::run_program(TWO_SA, args);
        ASSERT_NE(doc.out, "") << doc.err;
        const std::string tex = dir + "/all.tex";
        { std::ofstream(tex, std::ios::binary) << doc.out; }
        const test::Outcome latex =
            test::run_program("pdflatex", {"-halt-on-error", "-interaction=nonstopmode",
                                           "-output-directory=" + dir, tex});
        EXPECT_EQ(latex.status, 0) << args.back() << "\n" << test::read_file(dir + "/all.log");
    }
    std::filesystem::remove_all(dir);
}

TEST(Document, OfTheBuiltInRunIsTheGoldenOne) {
    const test::Outcome got = test::run_program(ASSIGNMENT_TRACE, {"--document"});
    EXPECT_EQ(got.out, golden("builtin_document"));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// The document stays whole when standard error is closed or shares its file.
TEST(Document, SurvivesClosedAndSharedStreams) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--input", "; X Y"}, {"--input", "; X Y := I K ;"}, {}}) {
        const test::Outcome alone = test::run_program(ASSIGNMENT_TRACE, with_document(args));

        const test::Outcome closed =
            test::run_program(ASSIGNMENT_TRACE, with_document(args), test::Stdout::capture, true);
        EXPECT_EQ(closed.out, alone.out);
        EXPECT_EQ(closed.err, "");
        EXPECT_EQ(closed.status, alone.status);

        const test::Outcome shared =
            test::run_program(ASSIGNMENT_TRACE, with_document(args), test::Stdout::into_stderr);
        EXPECT_EQ(shared.out, "");
        EXPECT_EQ(shared.err, alone.out + alone.err);
        EXPECT_EQ(shared.status, alone.status);
    }
}

// A rule program that never ends: its head goes right and left for ever.
namespace endless {
using namespace stack_aut;
const char x_text[] = "x";
const Symbol x = x_text;
void left_1();
void right_1() {
    IP_right();
    go_to(left_1);
}
void left_1() {
    IP_left();
    go_to(right_1);
}
const State states[] = {right_1, left_1, nullptr};
const char* const names[] = {"right_1", "left_1", nullptr};
const Rules rules{.name = "endless", .state = states, .state_names = names, .initial = right_1};
void load(const void*) {
    init_stack_automaton();
    add_to_input(x);
}
} // namespace endless

// A run stopped by its budget: the rows up to there, a row that says why, the message.
TEST(Document, OfARunThatNeverEndsStopsAtTheBudget) {
    const test::Outcome got = test::run_function([] {
        static const trace_driver::Program program{.name = "endless-trace"};
        std::exit(trace_document::write(program, {&endless::rules, endless::load, nullptr, 3}));
    });
    const std::string left = "$$ &$ Z_0{\\SP}$ &${\\IP}\\cent x \\$ $ & \\\\\n";
    const std::string right = "$$ &$ Z_0{\\SP}$ &$\\cent {\\IP}x \\$ $ & \\\\\n";
    EXPECT_EQ(between(got.out, "\\endhead\n", "\\end{longtable}\n"),
              "$t_{0}$ &1 &" + left + "$t_{1}$ &2 &" + right + "$t_{2}$ &1 &" + left +
                  "$t_{3}$ &2 &" + right +
                  "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Step budget spent:} the run did not "
                  "end within 3 steps}\\\\\n");
    EXPECT_EQ(got.err, "Step budget spent: the run did not end within 3 steps\n");
    EXPECT_EQ(got.status, stack_aut::exit_budget_spent);
}

} // namespace

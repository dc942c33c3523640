// The trace driver with a rule program of one's own: its name, its version, and the engine's
// verdict.
#include "run_child.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the program at DISCIPLINE_TRACE as a child process and compares its output, error text and
// exit status with exact strings. One test follows the run into its compiler error, bare and as a
// document; the other covers options and refused input.
test::Outcome trace(const std::vector<std::string>& args) {
    return test::run_program(DISCIPLINE_TRACE, args);
}

// The {\\IP} mark stands before the symbol under the input head: \\cent here, the first x in
// row_1.
const std::string row_0 = "$t_{0}$ &1 &$$ &$ Z_0{\\SP}$ &${\\IP}\\cent x x \\$ $ & \\\\\n";
// The row that the compiler error prints shows the head moved once.
const std::string row_1 = "$t_{1}$ &1 &$$ &$ Z_0{\\SP}$ &$\\cent {\\IP}x x \\$ $ & \\\\\n";

TEST(Driver, BrokenDisciplineEndsWithTheEnginesCompilerError) {
    const test::Outcome bare = trace({});
    EXPECT_EQ(bare.out, row_0 + row_1);
    EXPECT_EQ(bare.err, "Compiler error: multiple IP_right()\n");
    EXPECT_EQ(bare.status, 2);

    const test::Outcome document = trace({"--document"});
    // The message's underscore is escaped for LaTeX here, while standard error keeps it raw.
    EXPECT_NE(document.out.find("\\endhead\n" + row_0 + row_1 +
                                "\\hline\n\\multicolumn{6}{@{}l}{\\textbf{Compiler error:} "
                                "\\texttt{multiple IP\\_right()}}\\\\\n"),
              std::string::npos)
        << document.out;
    EXPECT_EQ(document.err, bare.err);
    EXPECT_EQ(document.status, 2);
}

TEST(Driver, SpeaksWithTheProgramsOwnNameAndVersion) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    // Only x is in the vocabulary, so y is refused, and so is \\$, although the rows print it as
    // the end marker.
    const Case cases[] = {
        {{"--version"}, "discipline-trace 0.1.0\n", "", 0},
        {{"--input", "x y"}, "", "discipline-trace: unknown symbol 'y'\n", 64},
        {{"--input", "\\$"}, "", "discipline-trace: unknown symbol '\\$'\n", 64},
    };
    for (const Case& each : cases) {
        const test::Outcome got = trace(each.args);
        EXPECT_EQ(got.out, each.out);
        EXPECT_EQ(got.err, each.err);
        EXPECT_EQ(got.status, each.status);
    }
    const test::Outcome help = trace({"--help"});
    // Searching backwards from position 0 can match only there, so the help must begin with this
    // text.
    EXPECT_EQ(help.out.rfind("usage: discipline-trace [OPTION]...\n"
                             "Breaks the step discipline in its first step.\n",
                             0),
              0u);
    EXPECT_EQ(help.out.find("--stack"), std::string::npos);
}

} // namespace

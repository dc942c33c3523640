// Inputs and stacks as written: each runs as its tokens, each refusal names its column.
#include "run_child.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// The token form of "real XY; integer JK; boolean IK": the first declaration comes first, a name's
// letters are separate symbols, and Z_1 ends the stack. It must stay in step with the
// "Declarations" pair below, which compares the two.
const std::string stack_0 = "R_0 \\# X Y \\beta I_0 \\# J K \\beta B_0 \\# I K \\beta Z_1";

// The pieces are joined with nothing between them, so a caller puts any separator into `text`, and
// the last copy keeps its own: "Q " leaves a blank at the end. A count of zero or less gives an
// empty string.
std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

// Quotes each argument so that an empty or blank one can still be seen in a failure message:
// {"--declare", ""} becomes " '--declare' ''".
std::string shown(const Args& args) {
    std::string all;
    for (const std::string& a : args) {
        all += " '" + a + "'";
    }
    return all;
}

// ---- Each friendly form runs exactly as its tokens --------------------------

struct Pair {
    // Becomes the last part of the test's name, so it must be unique among the pairs and hold only
    // characters GoogleTest accepts there, with no blanks or dashes.
    const char* name;
    const char* program;
    Args friendly;
    // May be empty: the program then runs on its built-in input and stack, and the friendly form
    // has to match that.
    Args tokens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Pair.
// Without it, a parameter would be printed as raw bytes.
void PrintTo(const Pair& pair, std::ostream* os) { *os << pair.name; }

class FriendlyForm : public testing::TestWithParam<Pair> {};

// Runs the program twice, once with each argument list, and compares the two outcomes with each
// other and not with a stored text. A change in the engine's own wording therefore leaves these
// pairs valid.
TEST_P(FriendlyForm, RunsAsItsTokens) {
    const Pair& pair = GetParam();
    const test::Outcome friendly = test::run_program(pair.program, pair.friendly);
    const test::Outcome tokens = test::run_program(pair.program, pair.tokens);
    EXPECT_EQ(friendly.out, tokens.out) << shown(pair.friendly);
    EXPECT_EQ(friendly.err, tokens.err) << shown(pair.friendly);
    EXPECT_EQ(friendly.status, tokens.status) << shown(pair.friendly);
    // The pair must show a run, not two refusals alike.
    EXPECT_NE(tokens.out, "");
}

// Defined above `pairs`, as `stack_0` is: objects in one source file are initialised in order of
// definition, and the array copies from both. Its token form has 122 symbols, 120 letters and two
// semicolons.
const std::string long_identifier = repeated("Q", 120);

// The pairs fix how a statement is read: letters are split and put in upper case, := stays one
// token, and a semicolon is added at either end unless written. Thus "xy:=Jk" gives "; X Y := J K
// ;", and empty text gives "; ;", but a lone ";" stays one token. A word gets no semicolons, only
// its blanks dropped. In the overflowing declarations, 251 names at 4 symbols each and the final
// Z_1 make 1005 symbols.
const Pair pairs[] = {
    {"Statement", ASSIGNMENT_TRACE, {"--statement", "XY := JK"}, {"--input", "; X Y := J K ;"}},
    {"StatementRejected",
     ASSIGNMENT_TRACE,
     {"--statement", "XY := := JK"},
     {"--input", "; X Y := := J K ;"}},
    {"EmptyStatement", ASSIGNMENT_TRACE, {"--statement", ""}, {"--input", "; ;"}},
    {"BlankStatement", ASSIGNMENT_TRACE, {"--statement", " \t "}, {"--input", "; ;"}},
    {"SemicolonAlone", ASSIGNMENT_TRACE, {"--statement", ";"}, {"--input", ";"}},
    {"LowerCaseAndNoBlanks",
     ASSIGNMENT_TRACE,
     {"--statement", "xy:=Jk"},
     {"--input", "; X Y := J K ;"}},
    {"SemicolonsWritten",
     ASSIGNMENT_TRACE,
     {"--statement", " ;XY := IK; "},
     {"--input", "; X Y := I K ;"}},
    {"TwoStatements",
     ASSIGNMENT_TRACE,
     {"--statement", "XY\t:= JK; A := B"},
     {"--input", "; X Y := J K ; A := B ;"}},
    {"TargetMissing", ASSIGNMENT_TRACE, {"--statement", ":= JK"}, {"--input", "; := J K ;"}},
    {"BecomesMissing", ASSIGNMENT_TRACE, {"--statement", "XY;JK"}, {"--input", "; X Y ; J K ;"}},
    // Too long for the tape: the engine's compiler error, as for the tokens.
    {"StatementOverflowsTheTape",
     ASSIGNMENT_TRACE,
     {"--statement", long_identifier},
     {"--input", "; " + repeated("Q ", 120) + ";"}},
    {"Declarations",
     ASSIGNMENT_TRACE,
     {"--declare", "real XY; integer JK; boolean IK"},
     {"--stack", stack_0}},
    {"DeclarationsAsTheBuiltInStack",
     ASSIGNMENT_TRACE,
     {"--declare", "real xy;integer jk;boolean ik;"},
     {}},
    {"NoDeclarations", ASSIGNMENT_TRACE, {"--declare", ""}, {"--stack", "Z_1"}},
    {"GroupsInAnyCase",
     ASSIGNMENT_TRACE,
     {"--declare", " INTEGER a , b;Real C ", "--statement", "c := b"},
     {"--stack", "I_0 \\# A \\beta I_0 \\# B \\beta R_0 \\# C \\beta Z_1", "--input",
      "; C := B ;"}},
    {"StatementWithStackTokens",
     ASSIGNMENT_TRACE,
     {"--statement", "A := B", "--stack", "R_0 \\# A \\beta I_0 \\# B \\beta Z_1"},
     {"--input", "; A := B ;", "--stack", "R_0 \\# A \\beta I_0 \\# B \\beta Z_1"}},
    {"InputTokensWithDeclarations",
     ASSIGNMENT_TRACE,
     {"--input", "; A := B ;", "--declare", "boolean a, b"},
     {"--input", "; A := B ;", "--stack", "B_0 \\# A \\beta B_0 \\# B \\beta Z_1"}},
    // Too many for the stack: the engine's compiler error, as for the tokens.
    {"DeclarationsOverflowTheStack",
     ASSIGNMENT_TRACE,
     {"--declare", "real " + repeated("Q, ", 250) + "Q"},
     {"--stack", repeated("R_0 \\# Q \\beta ", 251) + "Z_1"}},
    {"Document",
     ASSIGNMENT_TRACE,
     {"--document", "--statement", "XY := IK", "--declare", "real XY; boolean IK"},
     {"--document", "--input", "; X Y := I K ;", "--stack",
      "R_0 \\# X Y \\beta B_0 \\# I K \\beta Z_1"}},
    {"Word", ANBNCN_TRACE, {"--word", "aabbcc"}, {"--input", "a a b b c c"}},
    {"WordWithBlanks", ANBNCN_TRACE, {"--word", " a abb\tbcc c "}, {"--input", "a a b b b c c c"}},
    {"WordRejected", ANBNCN_TRACE, {"--word", "aabbc"}, {"--input", "a a b b c"}},
    {"EmptyWord", ANBNCN_TRACE, {"--word", ""}, {"--input", ""}},
};

// The lambda takes the test's suffix from the pair, as in
// Readers/FriendlyForm.RunsAsItsTokens/Statement, so that a single pair can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Readers, FriendlyForm, testing::ValuesIn(pairs),
                         [](const testing::TestParamInfo<Pair>& p) { return p.param.name; });

// ---- Refusals: one line that names the column, before any row ----------------

TEST(Refusals, NameWhatIsWrongAndItsColumn) {
    struct Case {
        const char* program;
        Args args;
        // Holds the message alone; the loop below adds the program's name before it and the
        // newline after it.
        std::string err;
    };
    // Longer than the 64 characters a message quotes, so the expected text is its first 64 and
    // then "...".
    const std::string long_word = repeated("w", 100);
    // Columns count from 1, and something missing is reported where it should have stood: "real"
    // has 4 characters, so its identifier is missing at column 5. Bytes outside plain text are
    // expected as written-out escapes, never raw, and the two bytes of one UTF-8 character are
    // named together. Unlike statements, words keep their case, so 'A' is refused.
    const Case cases[] = {
        {ASSIGNMENT_TRACE,
         {"--statement", "XY JK"},
         "--statement: identifier right after an identifier 'JK' at column 4"},
        {ASSIGNMENT_TRACE,
         {"--statement", "X := 1"},
         "--statement: unexpected character '1' at column 6"},
        {ASSIGNMENT_TRACE,
         {"--statement", "X : Y"},
         "--statement: ':' not followed by '=' at column 3"},
        {ASSIGNMENT_TRACE,
         {"--statement", "X :"},
         "--statement: ':' not followed by '=' at column 3"},
        {ASSIGNMENT_TRACE,
         {"--statement", "X = Y"},
         "--statement: unexpected character '=' at column 3"},
        {ASSIGNMENT_TRACE,
         {"--statement", "X := Y;\x1b[2J"},
         "--statement: unexpected character '\\x1b' at column 8"},
        {ASSIGNMENT_TRACE,
         {"--statement", "X := \xc3\x9f"},
         "--statement: unexpected character '\\xc3\\x9f' at column 6"},
        {ASSIGNMENT_TRACE, {"--declare", "float X"}, "--declare: unknown type 'float' at column 1"},
        {ASSIGNMENT_TRACE,
         {"--declare", "real X; " + long_word + " Y"},
         "--declare: unknown type '" + long_word.substr(0, 64) + "...' at column 9"},
        {ASSIGNMENT_TRACE,
         {"--declare", "real X Y"},
         "--declare: identifier right after an identifier 'Y' at column 8"},
        {ASSIGNMENT_TRACE, {"--declare", "real"}, "--declare: identifier missing at column 5"},
        {ASSIGNMENT_TRACE, {"--declare", "real X, ;"}, "--declare: identifier missing at column 9"},
        {ASSIGNMENT_TRACE, {"--declare", "real X,"}, "--declare: identifier missing at column 8"},
        {ASSIGNMENT_TRACE, {"--declare", "; real X"}, "--declare: type missing at column 1"},
        {ASSIGNMENT_TRACE,
         {"--declare", "real X;; integer Y"},
         "--declare: type missing at column 8"},
        {ASSIGNMENT_TRACE,
         {"--declare", "real X: integer Y"},
         "--declare: unexpected character ':' at column 7"},
        {ASSIGNMENT_TRACE,
         {"--declare", "real X, 9"},
         "--declare: unexpected character '9' at column 9"},
        {ASSIGNMENT_TRACE,
         {"--declare", "real 9"},
         "--declare: unexpected character '9' at column 6"},
        {ASSIGNMENT_TRACE,
         {"--declare", "#real X"},
         "--declare: unexpected character '#' at column 1"},
        {ANBNCN_TRACE, {"--word", "aabxcc"}, "--word: unexpected character 'x' at column 4"},
        {ANBNCN_TRACE, {"--word", "aAbc"}, "--word: unexpected character 'A' at column 2"},
    };
    for (const Case& each : cases) {
        const test::Outcome got = test::run_program(each.program, each.args);
        // Messages begin with the program's file name without its directories. If the path has no
        // slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole string.
        const std::string name =
            std::string(each.program).substr(std::string(each.program).rfind('/') + 1);
        EXPECT_EQ(got.out, "") << shown(each.args);
        EXPECT_EQ(got.err, name + ": " + each.err + "\n") << shown(each.args);
        EXPECT_EQ(got.status, 64) << shown(each.args);
    }
}

// A statement and input tokens describe the same side, as do declarations and stack tokens, so
// giving both is refused even where they mean the same. One form from each side may be mixed, as
// pairs above show.
TEST(Refusals, BothFormsOfOneSide) {
    struct Case {
        Args args;
        std::string err;
    };
    // In the second case --declare comes last and is empty, yet it counts as given, and the
    // message still names it first: the wording does not follow the order of the arguments.
    const Case cases[] = {
        {{"--statement", "X := Y", "--input", "; X := Y ;"},
         "assignment-trace: --statement cannot be given with --input\n"},
        {{"--stack", "Z_1", "--declare", ""},
         "assignment-trace: --declare cannot be given with --stack\n"},
    };
    for (const Case& each : cases) {
        const test::Outcome got = test::run_program(ASSIGNMENT_TRACE, each.args);
        EXPECT_EQ(got.out, "") << shown(each.args);
        // Compared whole, since `err` here already holds the program's name and the newline,
        // unlike in the test above.
        EXPECT_EQ(got.err, each.err) << shown(each.args);
        EXPECT_EQ(got.status, 64) << shown(each.args);
    }
}

} // namespace

// The assignment compiler run as its users run it: whole traces, errors and statuses.
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Adds the .tex ending itself, so callers pass a bare case name. The help text has another ending
// and is read directly further down.
std::string golden(const std::string& name) {
    return test::read_file(std::string(GOLDEN_DIR) + "/" + name + ".tex");
}

using test::lines;
using test::row_cells;

test::Outcome trace(const std::vector<std::string>& args) {
    return test::run_program(ASSIGNMENT_TRACE, args);
}

// The initial stack as the rows print it, bottom first and with a leading blank. The stack pointer
// mark is left out so that each expected row can add it after whatever has been pushed on top. It
// must stay above the tables that use it, because objects in one source file are initialised in
// the order of their definitions.
const std::string stack_0 = " Z_0 R_0 \\# X Y \\beta I_0 \\# J K \\beta B_0 \\# I K \\beta Z_1";

// ---- The demonstration run -----------------------------------------------

TEST(BuiltInRun, PrintsTheGoldenTraceAndEndsNormally) {
    // Runs the plain program, not the trace tool. The two arguments must make no difference to the
    // output.
    const test::Outcome got = test::run_program(ASSIGNMENT, {"ignored", "arguments"});
    EXPECT_EQ(got.out, golden("builtin"));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST(BuiltInRun, TraceToolWithoutOptionsPrintsTheSameBytes) {
    const test::Outcome got = trace({});
    EXPECT_EQ(got.out, golden("builtin"));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// Ties the golden trace to the documented road of the run, so it cannot drift.
TEST(BuiltInRun, GoldenTraceFollowsTheDocumentedRoad) {
    // Reads the stored file and starts no program; the two tests above tie the programs to the
    // same file. If a changed trace were simply stored as the new golden file, this test would
    // still notice a different road.
    const std::vector<std::string> rows = lines(golden("builtin"));
    // Rows t_0 to t_100. The assertion has to come before the fixed indexes below, which would
    // otherwise reach past the end of a shorter file.
    ASSERT_EQ(rows.size(), 101u);

    EXPECT_EQ(rows[0],
              "$t_{0}$ &1 &$$ &$" + stack_0 + "{\\SP}$ &$... {\\IP}; X Y := J K ; ... $ & \\\\");
    EXPECT_EQ(rows[95], "$t_{95}$ &7,20 &$I_0$ &$" + stack_0 +
                            " R_0 :={\\SP}$ &$... ; X Y := J K {\\IP}; ... $ &LOAD "
                            "\\ensuremath{I_0} \\\\");
    EXPECT_EQ(rows[100],
              "$t_{100}$ & &$$ &$" + stack_0 + "{\\SP}$ &$... ; X Y := J K {\\IP}; ... $ & \\\\");

    // Control column, stretch by stretch: {first row, last row, column}.
    struct Stretch {
        int first, last;
        const char* control;
    };
    // Both ends of a stretch are included: {9, 13, "3,13"} covers the five rows 9 to 13. A single
    // row has the same number twice, and the last row has an empty control column.
    const Stretch road[] = {
        {0, 0, "1"},      {1, 1, "2,8"},    {2, 3, "2,9"},    {4, 4, "2"},      {5, 6, "3,10"},
        {7, 7, "3,11"},   {8, 8, "3,12"},   {9, 13, "3,13"},  {14, 15, "3,14"}, {16, 16, "3,11"},
        {17, 17, "3,12"}, {18, 22, "3,13"}, {23, 24, "3,14"}, {25, 27, "3,11"}, {28, 28, "3,12"},
        {29, 29, "3,15"}, {30, 46, "3,16"}, {47, 49, "3,17"}, {50, 50, "3"},    {51, 51, "4,18"},
        {52, 52, "4"},    {53, 53, "5,8"},  {54, 55, "5,9"},  {56, 56, "5"},    {57, 60, "6,10"},
        {61, 62, "6,11"}, {63, 63, "6,12"}, {64, 67, "6,13"}, {68, 70, "6,14"}, {71, 73, "6,11"},
        {74, 74, "6,12"}, {75, 75, "6,15"}, {76, 89, "6,16"}, {90, 92, "6,17"}, {93, 93, "6"},
        {94, 94, "7,19"}, {95, 95, "7,20"}, {96, 96, "7,21"}, {97, 97, "7,22"}, {98, 98, "7,23"},
        {99, 99, "7"},    {100, 100, ""},
    };
    int next = 0;
    for (const Stretch& stretch : road) {
        // The counter runs along with t and so holds the first row not yet covered. After {9, 13}
        // it is 14, which the next stretch must start with; a gap or an overlap in the table stops
        // the test here.
        ASSERT_EQ(stretch.first, next);
        for (int t = stretch.first; t <= stretch.last; ++t, ++next) {
            const std::vector<std::string> row = row_cells(rows[static_cast<std::size_t>(t)]);
            // The six cells are the step, the control, a type, the stack, the input and the
            // generated code. The indexes below depend on this count.
            ASSERT_EQ(row.size(), 6u) << "row " << t;
            EXPECT_EQ(row[0], "$t_{" + std::to_string(t) + "}$");
            EXPECT_EQ(row[1], stretch.control) << "row " << t;
            // The type column is filled through all of control 3,16 for the target and all of 6,16
            // for the source, and again in rows 95 and 96, around the LOAD. Elsewhere it must be
            // an empty formula.
            const bool r_0 = t >= 30 && t <= 46;
            const bool i_0 = (t >= 76 && t <= 89) || t == 95 || t == 96;
            EXPECT_EQ(row[2], r_0 ? "$R_0$" : i_0 ? "$I_0$" : "$$") << "row " << t;
            // The start marker must not appear in any row, and the input must begin with dots in
            // its place. ABareStackKeepsTheInputMarkers shows the case where the markers do
            // appear.
            EXPECT_EQ(row[4].find("\\cent"), std::string::npos);
            EXPECT_EQ(row[4].rfind("$... ", 0), 0u) << "row " << t;
            // Three rows of the whole run generate code: load the integer, convert it, store the
            // real. Every other row must have an empty last cell.
            const char* code = t == 95   ? "LOAD \\ensuremath{I_0}"
                               : t == 97 ? "CALL \\ensuremath{FLOAT}"
                               : t == 98 ? "STO \\ensuremath{R_0}"
                                         : "";
            EXPECT_EQ(row[5], code) << "row " << t;
        }
    }
    // Shows that the stretches reach the last row; without it a table that ended early would pass.
    EXPECT_EQ(next, 101);
}

// ---- Other statements and declarations ------------------------------------

struct Statement {
    const char* name; // also the golden file of its standard output
    std::vector<std::string> args;
    int status;
    std::string err;
    int row;             // a row that shows where the run turned
    const char* control; // that row's control column
    std::string tail;    // the last line of standard output
};

// Names the case in the test list instead of dumping its bytes.
void PrintTo(const Statement& each, std::ostream* os) { *os << each.name; }

// Holds nothing of its own; it carries one table entry into each run of TraceAsDocumented. The
// plain TEST cases named Statements do not derive from it, and the instantiated suite is listed as
// Assignment/Statements, so the two do not clash.
class Statements : public testing::TestWithParam<Statement> {};

TEST_P(Statements, TraceAsDocumented) {
    const Statement& s = GetParam();
    const test::Outcome got = trace(s.args);
    // The full comparison comes first. The checks on the chosen row and the last line repeat part
    // of it on purpose: they tie the golden file to facts written in the table, so a wrong file
    // that matches a wrong program still fails.
    EXPECT_EQ(got.out, golden(s.name));
    EXPECT_EQ(got.err, s.err);
    EXPECT_EQ(got.status, s.status);

    const std::vector<std::string> rows = lines(got.out);
    // Makes the index s.row valid, and also ensures that rows.back() has a row to return.
    ASSERT_GT(rows.size(), static_cast<std::size_t>(s.row));
    EXPECT_EQ(row_cells(rows[static_cast<std::size_t>(s.row)])[1], s.control);
    EXPECT_EQ(rows.back(), s.tail);
}

const std::string ko = "Incorrect input\n";
std::string error_row(const std::string& message) {
    return "\\multicolumn{5}{l}{Error in input: " + message + "}\\\\";
}
// Text for standard error, with its newline. In the tables it goes with status 2, where the run
// breaks off without an error row.
std::string fatal(const std::string& message) { return "Compiler error: " + message + "\n"; }

// Status 0 entries end in a row with an empty control column, status 1 entries in an error row,
// and status 2 entries in the last ordinary row before the run broke off. The message follows from
// how far an identifier reaches: in "; X Y ; J K ;" it ends at the semicolon, so := is missed,
// while in "; X Y J K ;" all four letters form one identifier, which is undeclared. Without
// --stack an entry runs on the declarations of stack_0, and without --input on the built-in
// statement.
const Statement statements[] = {
    {"target_missing",
     {"--input", "; := J K ;"},
     1,
     ko,
     2,
     "2,KO",
     error_row("identifier missing")},
    {"source_missing",
     {"--input", "; X Y := ; ;"},
     1,
     ko,
     54,
     "5,KO",
     error_row("identifier missing")},
    {"becomes_replaced",
     {"--input", "; X Y ; J K ;"},
     1,
     ko,
     52,
     "4,KO",
     error_row("symbol \\ensuremath{:=} missing")},
    {"becomes_left_out",
     {"--input", "; X Y J K ;"},
     1,
     ko,
     37,
     "3,KO",
     error_row("undeclared identifier")},
    {"source_undeclared",
     {"--input", "; X Y := P Q ;"},
     1,
     ko,
     86,
     "6,KO",
     error_row("undeclared identifier")},
    {"exchanged",
     {"--input", "; J K := X Y ;"},
     1,
     ko,
     97,
     "7,KO",
     error_row("no coercion for type \\ensuremath{R_0}")},
    {"same_on_both_sides",
     {"--input", "; X Y := X Y ;"},
     0,
     "",
     113,
     "",
     "$t_{113}$ & &$$ &$" + stack_0 + "{\\SP}$ &$... ; X Y := X Y {\\IP}; ... $ & \\\\"},
    {"boolean_source",
     {"--input", "; X Y := I K ;"},
     1,
     ko,
     82,
     "7,KO",
     error_row("no coercion for type \\ensuremath{B_0}")},
    {"no_declarations", {"--stack", "Z_1"}, 1, ko, 7, "3,KO", error_row("undeclared identifier")},
    // W X Y ends like the declared X Y but is longer: no match.
    {"longer_input_identifier",
     {"--input", "; W X Y := J K ;"},
     1,
     ko,
     33,
     "3,KO",
     error_row("undeclared identifier")},
    // K is the end of the declared I K and of J K, but no declaration of K exists.
    {"shorter_input_identifier",
     {"--input", "; K := J K ;"},
     1,
     ko,
     31,
     "3,KO",
     error_row("undeclared identifier")},
    // The source K passes over I K and takes the type of the K below it.
    {"suffix_source",
     {"--input", "; X Y := K ;", "--stack",
      "I_0 \\# K \\beta R_0 \\# I K \\beta R_0 \\# X Y \\beta Z_1"},
     0,
     "",
     81,
     "",
     "$t_{81}$ & &$$ &$ Z_0 I_0 \\# K \\beta R_0 \\# I K \\beta R_0 \\# X Y \\beta "
     "Z_1{\\SP}$ &$... ; X Y := K {\\IP}; ... $ & \\\\"},
    {"upper_declaration_wins",
     {"--stack", "B_0 \\# J K \\beta R_0 \\# X Y \\beta I_0 \\# J K \\beta Z_1"},
     0,
     "",
     71,
     "",
     "$t_{71}$ & &$$ &$ Z_0 B_0 \\# J K \\beta R_0 \\# X Y \\beta I_0 \\# J K \\beta "
     "Z_1{\\SP}$ &$... ; X Y := J K {\\IP}; ... $ & \\\\"},
    {"not_a_type",
     {"--stack", "Z_2 \\# X Y \\beta I_0 \\# J K \\beta Z_1"},
     2,
     fatal("no Rule found"),
     21,
     "3,15",
     "$t_{21}$ &3,15 &$$ &$ Z_0 Z_2{\\SP} \\# X Y \\beta I_0 \\# J K \\beta Z_1 Z_2$ &$... "
     "{\\IP}; X Y := J K ; ... $ & \\\\"},
    {"statement_breaks_off",
     {"--input", "; X Y"},
     2,
     fatal("examining input beyond its end"),
     4,
     "2,9",
     "$t_{4}$ &2,9 &$$ &$" + stack_0 + " Z_2{\\SP}$ &$... ; X Y ... $ & \\\\"},
    {"source_not_ended",
     {"--input", "; X Y := J K"},
     2,
     fatal("examining input beyond its end"),
     56,
     "5,9",
     "$t_{56}$ &5,9 &$$ &$" + stack_0 + " R_0 := Z_2{\\SP}$ &$... ; X Y := J K ... $ & \\\\"},
    {"empty_input",
     {"--input", ""},
     2,
     fatal("moving IP beyond end of input"),
     1,
     "1",
     "$t_{1}$ &1 &$$ &$" + stack_0 + "{\\SP}$ &$... ... $ & \\\\"},
    {"letter_in_slot_0",
     {"--input", "I K := J K ;"},
     2,
     fatal("moving IP beyond start of input"),
     8,
     "3,11",
     "$t_{8}$ &3,11 &$$ &$ Z_0 R_0 \\# X Y \\beta I_0 \\# J K \\beta B_0 \\#{\\SP} I K \\beta "
     "Z_1 Z_2$ &$... {\\IP}I K := J K ; ... $ & \\\\"},
};

// The last argument names each test after its table entry, for example
// Assignment/Statements.TraceAsDocumented/exchanged. The name is also a file name, so it must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Assignment, Statements, testing::ValuesIn(statements),
                         [](const testing::TestParamInfo<Statement>& p) { return p.param.name; });

// Looks at the stored traces only; TraceAsDocumented has the programs reproduce them.
TEST(Statements, OutputsOfTheRunsThatGetThere) {
    struct Code {
        const char* name;
        int row;
        const char* output;
    };
    // The LOAD comes before the types are compared, so even runs that end in KO have one:
    // "exchanged" loads in row 95 and fails in row 97, "boolean_source" loads in row 80 and fails
    // in row 82.
    const Code codes[] = {
        {"exchanged", 95, "LOAD \\ensuremath{R_0}"},
        {"same_on_both_sides", 108, "LOAD \\ensuremath{R_0}"},
        {"same_on_both_sides", 111, "STO \\ensuremath{R_0}"},
        {"boolean_source", 80, "LOAD \\ensuremath{B_0}"},
    };
    for (const Code& code : codes) {
        const std::vector<std::string> rows = lines(golden(code.name));
        EXPECT_EQ(row_cells(rows[static_cast<std::size_t>(code.row)])[5], code.output) << code.name;
    }
    // Equal types need no conversion, so no row of this trace may contain a CALL.
    for (const std::string& row : lines(golden("same_on_both_sides"))) {
        EXPECT_EQ(row.find("CALL"), std::string::npos);
    }
}

TEST(Statements, SymbolsAfterTheSourceAreNeverExamined) {
    // The added symbols include an undeclared identifier, a second end marker and a stack bottom
    // symbol. The run must still end normally, because it stops at the semicolon after J K.
    const test::Outcome got = trace({"--input", "; X Y := J K ; A := \\$ Z_0"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    const std::vector<std::string> with = lines(got.out);
    const std::vector<std::string> without = lines(golden("builtin"));
    // Equal length means that no step was added, and it lets one index serve both traces.
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t t = 0; t < with.size(); ++t) {
        std::vector<std::string> expected = row_cells(without[t]);
        std::vector<std::string> actual = row_cells(with[t]);
        const std::string tail = "; ... $";
        // Makes sure that the cell ends as the replacement below assumes.
        ASSERT_EQ(expected[4].substr(expected[4].size() - tail.size()), tail);
        // The last five characters are the three dots, the blank and the dollar sign. Putting the
        // added symbols in front of them turns "; ... $" into "; A := \$ Z_0 ... $", the only
        // difference allowed in a row; all six cells are then compared.
        expected[4].replace(expected[4].size() - 5, 5, "A := \\$ Z_0 ... $");
        EXPECT_EQ(actual, expected) << "row " << t;
    }
}

// Every pair of types, declared as R, I and B, stored as T := S.
TEST(Coercion, EveryPairOfTypes) {
    struct Pair {
        const char* statement;
        std::vector<std::string> code;
        int status;
    };
    const Pair pairs[] = {
        {"; R := R ;", {"LOAD \\ensuremath{R_0}", "STO \\ensuremath{R_0}"}, 0},
        {"; R := I ;",
         {"LOAD \\ensuremath{I_0}", "CALL \\ensuremath{FLOAT}", "STO \\ensuremath{R_0}"},
         0},
        {"; R := B ;",
         {"LOAD \\ensuremath{B_0}", error_row("no coercion for type \\ensuremath{B_0}")},
         1},
        {"; I := R ;",
         {"LOAD \\ensuremath{R_0}", error_row("no coercion for type \\ensuremath{R_0}")},
         1},
        {"; I := I ;", {"LOAD \\ensuremath{I_0}", "STO \\ensuremath{I_0}"}, 0},
        {"; I := B ;",
         {"LOAD \\ensuremath{B_0}", error_row("no coercion for type \\ensuremath{B_0}")},
         1},
        {"; B := R ;",
         {"LOAD \\ensuremath{R_0}", error_row("no coercion for type \\ensuremath{R_0}")},
         1},
        {"; B := I ;",
         {"LOAD \\ensuremath{I_0}", error_row("no coercion for type \\ensuremath{I_0}")},
         1},
        {"; B := B ;", {"LOAD \\ensuremath{B_0}", "STO \\ensuremath{B_0}"}, 0},
    };
    for (const Pair& pair : pairs) {
        const test::Outcome got = trace({"--input", pair.statement, "--stack",
                                         "R_0 \\# R \\beta I_0 \\# I \\beta B_0 \\# B \\beta Z_1"});
        std::vector<std::string> code;
        for (const std::string& line : lines(got.out)) {
            // An error row spans the columns and has no sixth cell to take, so it is kept whole.
            // Collecting it in the same list as the code also checks that it comes after the LOAD
            // and that no STO follows.
            if (line.rfind("\\multicolumn", 0) == 0) {
                code.push_back(line);
            } else if (const std::string out = row_cells(line)[5]; !out.empty()) {
                code.push_back(out);
            }
        }
        EXPECT_EQ(code, pair.code) << pair.statement;
        EXPECT_EQ(got.status, pair.status) << pair.statement;
        EXPECT_EQ(got.err, pair.status == 0 ? "" : ko) << pair.statement;
    }
}

// ---- Capacities reached through the trace tool ------------------------------

std::string repeated(const std::string& token, int count) {
    // Each token is followed by a blank, the last one too. Rows that print input symbols need that
    // blank before the dots; for the stack, where the pointer mark follows directly, the callers
    // cut it off.
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += token + " ";
    }
    return all;
}

TEST(Capacities, AreTheEngines) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // Together with the start marker, 99 semicolons fill the tape, so a statement can have at most
    // 98 symbols if the end marker is to fit as well.
    const std::string semicolons = repeated(";", 99);
    // With Z_0 below them, 999 symbols make a stack of 1000, which is full. The thousandth Z_1 is
    // the one refused.
    const std::string full_stack = repeated("Z_1", 999);
    // The single row printed shows what was loaded before the failure, and so the order of
    // loading: the input symbols, then the stack, then the end marker. In the second case the
    // stack is still the bare Z_0, while in the third the input is already complete.
    const Case cases[] = {
        // The stack is loaded, but the tape has no room left for the end marker.
        {{"--input", semicolons},
         "$t_{0}$ &1 &$$ &$" + stack_0 + "{\\SP}$ &${\\IP}\\cent " + semicolons + "... $ & \\\\\n",
         fatal("input buffer overflow while adding \\$")},
        // The hundredth symbol is refused before the stack is loaded.
        {{"--input", repeated(";", 100)},
         "$t_{0}$ &1 &$$ &$ Z_0{\\SP}$ &${\\IP}\\cent " + semicolons + "... $ & \\\\\n",
         fatal("input buffer overflow while adding ;")},
        {{"--stack", repeated("Z_1", 1000)},
         "$t_{0}$ &1 &$$ &$ Z_0 " + full_stack.substr(0, full_stack.size() - 1) +
             "{\\SP}$ &${\\IP}\\cent ; X Y := J K ; ... $ & \\\\\n",
         fatal("stack overflow while adding Z_1")},
    };
    for (const Case& each : cases) {
        const test::Outcome got = trace(each.args);
        EXPECT_EQ(got.out, each.out);
        EXPECT_EQ(got.err, each.err);
        EXPECT_EQ(got.status, 2);
    }
}

// A full stack leaves no room for the place of the target's type, which is
// taken before the input pointer moves on.
TEST(Capacities, AFullStackStopsTheFirstIdentifier) {
    // One symbol fewer than in the overflow case above, so loading succeeds and the failure moves
    // into the run.
    const test::Outcome got = trace({"--stack", repeated("Z_1", 999)});
    const std::string full = " Z_0 " + repeated("Z_1", 999);
    // Drops the blank after the last Z_1, because the pointer mark follows it directly in the
    // rows.
    const std::string stack = full.substr(0, full.size() - 1) + "{\\SP}";
    // Rows 1 and 2 differ only in their step number. The input pointer still stands before X in
    // both, which shows that the failed push came before any move.
    EXPECT_EQ(got.out, "$t_{0}$ &1 &$$ &$" + stack + "$ &$... {\\IP}; X Y := J K ; ... $ & \\\\\n" +
                           "$t_{1}$ &2,8 &$$ &$" + stack +
                           "$ &$... ; {\\IP}X Y := J K ; ... $ & \\\\\n" + "$t_{2}$ &2,8 &$$ &$" +
                           stack + "$ &$... ; {\\IP}X Y := J K ; ... $ & \\\\\n");
    EXPECT_EQ(got.err, fatal("stack overflow while pushing Z_2"));
    EXPECT_EQ(got.status, 2);
}

TEST(Capacities, ABareStackKeepsTheInputMarkers) {
    // An empty --stack is accepted and leaves Z_0 alone. The input pointer then starts on the
    // start marker instead of the first semicolon, so the first move brings it to that semicolon,
    // where an identifier is expected. That is why the message speaks of a missing identifier,
    // although Q is there.
    const test::Outcome got = trace({"--input", "; Q ;", "--stack", ""});
    EXPECT_EQ(got.out, "$t_{0}$ &1 &$$ &$ Z_0{\\SP}$ &${\\IP}\\cent ; Q ; \\$ $ & \\\\\n"
                       "$t_{1}$ &2,8 &$$ &$ Z_0{\\SP}$ &$\\cent {\\IP}; Q ; \\$ $ & \\\\\n"
                       "$t_{2}$ &2,KO &$$ &$ Z_0{\\SP}$ &$\\cent {\\IP}; Q ; \\$ $ & \\\\\n" +
                           error_row("identifier missing") + "\n");
    EXPECT_EQ(got.err, ko);
    EXPECT_EQ(got.status, 1);
}

// ---- Output that cannot be written ----------------------------------------

TEST(WriteErrors, EndWithStatusThree) {
    struct Case {
        test::Stdout where;
        const char* err;
    };
    // Three ways for a write to fail: a device that is always full, a descriptor that is not open,
    // and a file at its size limit. The texts after the colon are the system's own messages for
    // these errors, in the wording used on Linux.
    const Case cases[] = {
        {test::Stdout::dev_full, "write error: No space left on device\n"},
        {test::Stdout::closed, "write error: Bad file descriptor\n"},
        {test::Stdout::past_size_limit, "write error: File too large\n"},
    };
    struct Command {
        const char* program;
        std::vector<std::string> args;
    };
    // Covers the plain program and the trace tool in each kind of output, since each of them has
    // to notice the failure. With three targets this makes 15 runs.
    const Command commands[] = {{ASSIGNMENT, {}},
                                {ASSIGNMENT_TRACE, {}},
                                {ASSIGNMENT_TRACE, {"--document"}},
                                {ASSIGNMENT_TRACE, {"--document", "--changes"}},
                                {ASSIGNMENT_TRACE, {"--html"}}};
    for (const Case& each : cases) {
        for (const Command& command : commands) {
            const test::Outcome got = test::run_program(command.program, command.args, each.where);
            EXPECT_EQ(got.err, each.err) << command.program << " " << command.args.size();
            // These runs would otherwise succeed, so status 3 also shows that a lost output is not
            // reported as success.
            EXPECT_EQ(got.status, 3) << command.program << " " << command.args.size();
        }
    }
}

// ---- The trace tool's own command line ------------------------------------

const std::string usage = test::read_file(std::string(GOLDEN_DIR) + "/assignment-trace-help.txt");

// The same text that follows an option error on standard error, here on standard output and with
// status 0, because it was asked for.
TEST(CommandLine, HelpGoesToStandardOutput) {
    const test::Outcome got = trace({"--help"});
    EXPECT_EQ(got.out, usage);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST(CommandLine, BadInputIsRefusedBeforeAnyRow) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Far longer than the 64 characters that the message quotes before it breaks off with dots.
    const std::string long_token(5000, 'Q');
    // Unknown symbols and options that exclude each other get one line; unknown options and
    // missing arguments also get the usage text. With several bad symbols the first is reported:
    // the two bytes after R_0 are named and the token behind them is not. Those bytes appear as
    // the written escapes \xc3\x9f, not raw. A conflict between --html and --document is reported
    // in either order, and --html does not stand in for the --document that --changes needs.
    const Case cases[] = {
        {{"--input", "; x := J K ;"}, "assignment-trace: unknown symbol 'x'\n"},
        {{"--input", "; X Y := J K ;", "--stack", "R_0 \\# X Y \\beta Z_9"},
         "assignment-trace: unknown symbol 'Z_9'\n"},
        {{"--input", "; " + long_token},
         "assignment-trace: unknown symbol '" + long_token.substr(0, 64) + "...'\n"},
        {{"--stack", "R_0 \xc3\x9f \x1b[2J"}, "assignment-trace: unknown symbol '\\xc3\\x9f'\n"},
        {{"--bogus"}, "assignment-trace: unknown option '--bogus'\n" + usage},
        {{""}, "assignment-trace: unknown option ''\n" + usage},
        {{"X"}, "assignment-trace: unknown option 'X'\n" + usage},
        {{"--input"}, "assignment-trace: missing argument of '--input'\n" + usage},
        {{"--input", "; X Y := J K ;", "--stack"},
         "assignment-trace: missing argument of '--stack'\n" + usage},
        {{"--html", "--document"}, "assignment-trace: --html cannot be given with --document\n"},
        {{"--document", "--html", "--changes"},
         "assignment-trace: --html cannot be given with --document\n"},
        {{"--changes"}, "assignment-trace: --changes needs --document\n"},
        {{"--html", "--changes"}, "assignment-trace: --changes needs --document\n"},
    };
    for (const Case& each : cases) {
        const test::Outcome got = trace(each.args);
        // No row may appear even when the bad part comes last, as with Z_9 at the end of the
        // stack: the whole command line is checked before the run starts.
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, each.err);
        EXPECT_EQ(got.status, 64);
    }
}

} // namespace

// Many inputs in one run: the table whole, line by line the same as single runs, and its statuses.
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using test::lines;

std::string golden(const std::string& name) { return std::string(GOLDEN_DIR) + "/" + name; }

const std::string statements = golden("batch_statements.txt");

// A file of `text` that lives as long as the test.
struct File {
    std::string path;
    explicit File(const std::string& text) {
        char name[] = "/tmp/batch-test-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        std::FILE* f = fdopen(fd, "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~File() { std::remove(path.c_str()); }
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> all;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find('\t', from)) != std::string::npos; from = at + 1) {
        all.push_back(line.substr(from, at - from));
    }
    all.push_back(line.substr(from));
    return all;
}

// ---- The table as people and programs read it ---------------------------------

TEST(Batch, TableAndTabSeparatedValuesAreTheGoldenOnes) {
    struct Case {
        Args args;
        const char* golden;
    };
    const Case cases[] = {
        {{"--batch", statements}, "batch_statements.table"},
        {{"--batch", statements, "--tsv"}, "batch_statements.tsv"},
        {{"--tsv", "--batch", statements}, "batch_statements.tsv"},
    };
    for (const Case& each : cases) {
        const test::Outcome got = test::run_program(ASSIGNMENT_TRACE, each.args);
        EXPECT_EQ(got.out, test::read_file(golden(each.golden))) << each.golden;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 65);
    }
}

// ---- Each line as its single run ------------------------------------------------

// A cell of the trace as plain text.
std::string plain(const std::string& cell) {
    return std::regex_replace(cell, std::regex(R"(\\ensuremath\{([^{}]*)\})"), "$1");
}

// The batch's fields of an input, made from the single run of it.
std::vector<std::string> single(const char* program, const std::string& option,
                                const std::string& input, const Args& stack) {
    Args args = {option, input};
    args.insert(args.end(), stack.begin(), stack.end());
    const test::Outcome got = test::run_program(program, args);
    const std::vector<std::string> rows = lines(got.out);
    std::size_t count = 0;
    std::string code;
    for (const std::string& row : rows) {
        if (row.rfind("$t_{", 0) == 0) {
            ++count;
            if (const std::string out = plain(test::row_cells(row)[5]); !out.empty()) {
                code += (code.empty() ? "" : "; ") + out;
            }
        }
    }
    const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    switch (got.status) {
    case 0:
        return {"accepted", std::to_string(count), code};
    case 1: {
        const std::string error = "\\multicolumn{5}{l}{Error in input: ";
        const std::string& last = rows.back();
        return {"rejected", std::to_string(count),
                plain(last.substr(error.size(), last.size() - error.size() - 3))};
    }
    case 2:
        return {"compiler error", std::to_string(count), got.err.substr(16, got.err.size() - 17)};
    case 64: {
        const std::string lead = name + ": " + option + ": ";
        return {"unreadable", "0", got.err.substr(lead.size(), got.err.size() - lead.size() - 1)};
    }
    default:
        return {"status " + std::to_string(got.status)};
    }
}

TEST(Batch, AgreesLineByLineWithSingleRuns) {
    std::string deep = "R_0 \\# X Y \\beta";
    for (int i = 0; i < 190; ++i) {
        deep += std::string(" I_0 \\# ") + char('A' + i % 9) + " " + char('A' + i / 9) + " \\beta";
    }
    deep += " I_0 \\# J K \\beta Z_1";
    const File words("abc\naabbcc\naabbc\n\nabcabc\n aaa bbb ccc \nabd\ncba\n");
    const File declared("XY := JK\nJK := XY\nXY := Q\nQ := IK\nIK := JK\nQ:=Q\n");
    struct Case {
        const char* program;
        std::string option;
        std::string file;
        Args stack;
    };
    const Case cases[] = {
        {ASSIGNMENT_TRACE, "--statement", statements, {}},
        {ASSIGNMENT_TRACE,
         "--statement",
         declared.path,
         {"--declare", "boolean q; integer xy, jk"}},
        // Rows of many kilobytes, which reach the batch in many pieces.
        {ASSIGNMENT_TRACE, "--statement", declared.path, {"--stack", deep}},
        {ANBNCN_TRACE, "--word", words.path, {}},
    };
    for (const Case& each : cases) {
        Args args = {"--batch", each.file, "--tsv"};
        args.insert(args.end(), each.stack.begin(), each.stack.end());
        const test::Outcome got = test::run_program(each.program, args);
        const std::vector<std::string> written = lines(test::read_file(each.file));
        const std::vector<std::string> table = lines(got.out);
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table[0], "line\tinput\tresult\trows\tdetail");
        std::size_t inputs = 0;
        for (const std::string& line : written) {
            const std::size_t first = line.find_first_not_of(" \t\r");
            if (first != std::string::npos && line[first] != '#') {
                ++inputs;
            }
        }
        ASSERT_EQ(table.size(), inputs + 1) << each.file;
        for (std::size_t i = 1; i < table.size(); ++i) {
            const std::vector<std::string> batch = fields(table[i]);
            ASSERT_EQ(batch.size(), 5u) << table[i];
            std::string input = written[std::stoul(batch[0]) - 1];
            if (!input.empty() && input.back() == '\r') {
                input.pop_back();
            }
            EXPECT_EQ(Args(batch.begin() + 2, batch.end()),
                      single(each.program, each.option, input, each.stack))
                << each.file << " line " << batch[0] << ": " << input;
        }
    }
}

// A run that crashes, exits, stops on a compiler error or does not end leaves the others as
// they are, whether the runs of its rule program share a worker or each has one of its own;
// what a run writes itself is no row.
TEST(Batch, ARunThatEndsItsProcessFailsOnlyItsOwnLine) {
    const File file("ok\ncrash\nko\nfatal\nok\nnone\nok crash\nexit\nloop\nnoise\nok\n");
    const std::string tsv = "line\tinput\tresult\trows\tdetail\n"
                            "1\tok\taccepted\t3\tOUT ok\n"
                            "2\tcrash\tfailed\t0\tstopped by signal 6\n"
                            "3\tko\trejected\t3\tno ko here\n"
                            "4\tfatal\tcompiler error\t3\tno Rule found\n"
                            "5\tok\taccepted\t3\tOUT ok\n"
                            "6\tnone\tunreadable\t0\tunknown word 'none' at column 1\n"
                            "7\tok crash\taccepted\t3\tOUT ok\n"
                            "8\texit\tfailed\t0\texit status 3\n"
                            "9\tloop\tno end\t51\tdid not end within 50 steps\n"
                            "10\tnoise\taccepted\t3\tOUT noise\n"
                            "11\tok\taccepted\t3\tOUT ok\n";
    const std::string summary = "11 inputs: 5 accepted, 1 rejected, 1 compiler error, 1 "
                                "unreadable, 2 failed, 1 did not end\n";
    for (const bool as_value : {false, true}) {
        // Linked in by name, each run needs a process of its own; as a value, runs share one.
        if (as_value) {
            setenv("BATCH_FIXTURE_RULES", "value", 1);
        }
        const test::Outcome got =
            test::run_program(BATCH_FIXTURE, {"--batch", file.path, "--tsv", "--max-steps", "50"});
        const test::Outcome table =
            test::run_program(BATCH_FIXTURE, {"--batch", file.path, "--max-steps", "50"});
        unsetenv("BATCH_FIXTURE_RULES");
        EXPECT_EQ(got.out, tsv) << "as value: " << as_value;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 65);
        ASSERT_FALSE(table.out.empty());
        EXPECT_EQ(lines(table.out).back() + "\n", summary) << "as value: " << as_value;
        EXPECT_EQ(table.err, "");
        EXPECT_EQ(table.status, 65);
    }
}

// Without --max-steps a run that does not end is ended after a million steps.
TEST(Batch, ARunThatDoesNotEndSpendsTheDefaultBudget) {
    const File file("loop\nok\n");
    const test::Outcome got = test::run_program(BATCH_FIXTURE, {"--batch", file.path});
    EXPECT_EQ(got.out,
              "line  input                     result           rows  detail\n"
              "   1  loop                      no end          1000001  did not end within 1000000 "
              "steps\n"
              "   2  ok                        accepted            3  OUT ok\n"
              "2 inputs: 1 accepted, 0 rejected, 0 compiler errors, 0 unreadable, 1 did not end\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// ---- Lines as they come -----------------------------------------------------------

// A line holds at most 128 KiB, also with "\r\n" after it; a longer one is cut there, even
// when the part kept is blank.
TEST(Batch, LinesLongerThanItsBufferAreUnreadableAndTheRestRuns) {
    const std::string most(131072, 'Q');
    const std::string blanks(60000, ' ');
    const std::string spread = blanks + "XY := IK" + blanks;
    const std::string blank_most(131072, ' ');
    const std::string padded = std::string(131072 - 8, ' ') + "XY := JK";
    const File file(std::string(200000, 'Q') + "\nXY := JK\n" + spread + "\n" + most + "Q\n" +
                    blank_most + "  XY := JK\n" + padded + "\r\n" + most);
    const test::Outcome got = test::run_program(ASSIGNMENT_TRACE, {"--batch", file.path, "--tsv"});
    const std::string expected = "line\tinput\tresult\trows\tdetail\n"
                                 "1\t" +
                                 most +
                                 "\tunreadable\t0\tline too long at column 131073\n"
                                 "2\tXY := JK\taccepted\t101\tLOAD I_0; CALL FLOAT; STO R_0\n"
                                 "3\t" +
                                 spread +
                                 "\trejected\t83\tno coercion for type B_0\n"
                                 "4\t" +
                                 most +
                                 "\tunreadable\t0\tline too long at column 131073\n"
                                 "5\t" +
                                 blank_most +
                                 "\tunreadable\t0\tline too long at column 131073\n"
                                 "6\t" +
                                 padded +
                                 "\taccepted\t101\tLOAD I_0; CALL FLOAT; STO R_0\n"
                                 "7\t" +
                                 most +
                                 "\tcompiler error\t1\tinput buffer overflow while adding Q\n";
    // Too long to be shown when different: the lines' lengths tell enough.
    std::string lengths;
    for (const std::string& line : lines(got.out)) {
        lengths += " " + std::to_string(line.size());
    }
    EXPECT_TRUE(got.out == expected) << "line lengths:" << lengths;
    EXPECT_EQ(got.status, 65);
}

TEST(Batch, ReadsStandardInput) {
    const test::Outcome from_file =
        test::run_program(ASSIGNMENT_TRACE, {"--batch", statements, "--tsv"});
    const test::Outcome piped =
        test::run_program("/bin/sh", {"-c", std::string("\"$0\" --batch - --tsv <\"$1\""),
                                      ASSIGNMENT_TRACE, statements});
    EXPECT_EQ(piped.out, from_file.out);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.status, 65);
}

// ---- Exit statuses ----------------------------------------------------------------

TEST(Batch, ExitStatuses) {
    const File readable("XY := JK\nXY := IK\n# only lines that can be read\n");
    struct Case {
        Args args;
        test::Stdout where;
        int status;
        std::string err;
        std::string out;
    };
    const std::string header = "line  input                     result           rows  detail\n";
    const Case cases[] = {
        {{"--batch", readable.path},
         test::Stdout::capture,
         0,
         "",
         header +
             "   1  XY := JK                  accepted          101  LOAD I_0; CALL FLOAT; STO "
             "R_0\n"
             "   2  XY := IK                  rejected           83  no coercion for type B_0\n"
             "2 inputs: 1 accepted, 1 rejected, 0 compiler errors, 0 unreadable\n"},
        // Standard input is /dev/null here: no input at all.
        {{"--batch", "-"},
         test::Stdout::capture,
         0,
         "",
         header + "0 inputs: 0 accepted, 0 rejected, 0 compiler errors, 0 unreadable\n"},
        {{"--batch", statements},
         test::Stdout::capture,
         65,
         "",
         test::read_file(golden("batch_statements.table"))},
        {{"--batch", "/nonexistent/batch\x1b"},
         test::Stdout::capture,
         66,
         "assignment-trace: cannot open '/nonexistent/batch\\x1b': No such file or directory\n",
         ""},
        {{"--batch", "/"},
         test::Stdout::capture,
         66,
         "assignment-trace: cannot open '/': Is a directory\n",
         ""},
        {{"--batch", statements},
         test::Stdout::dev_full,
         3,
         "write error: No space left on device\n",
         ""},
        {{"--batch", statements},
         test::Stdout::closed,
         3,
         "write error: Bad file descriptor\n",
         ""},
    };
    for (const Case& each : cases) {
        const test::Outcome got = test::run_program(ASSIGNMENT_TRACE, each.args, each.where);
        EXPECT_EQ(got.out, each.out) << each.args[1];
        EXPECT_EQ(got.err, each.err) << each.args[1];
        EXPECT_EQ(got.status, each.status) << each.args[1];
    }
}

TEST(Batch, RefusedBeforeAnyLineRuns) {
    struct Case {
        Args args;
        std::string err;
    };
    const Case cases[] = {
        {{"--batch", statements, "--input", "; X ;"},
         "assignment-trace: --batch cannot be given with --input\n"},
        {{"--statement", "X := Y", "--batch", statements},
         "assignment-trace: --batch cannot be given with --statement\n"},
        {{"--batch", statements, "--document"},
         "assignment-trace: --batch cannot be given with --document\n"},
        {{"--tsv"}, "assignment-trace: --tsv needs --batch\n"},
        {{"--batch", statements, "--declare", "real X Y"},
         "assignment-trace: --declare: identifier right after an identifier 'Y' at column 8\n"},
        {{"--batch", statements, "--stack", "Z_9"}, "assignment-trace: unknown symbol 'Z_9'\n"},
    };
    for (const Case& each : cases) {
        const test::Outcome got = test::run_program(ASSIGNMENT_TRACE, each.args);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, each.err);
        EXPECT_EQ(got.status, 64);
    }
}

} // namespace

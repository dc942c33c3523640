// Rule files: the shipped ones against their C++ twins byte for byte, and the reader's problems.
#include "problem_texts.h"
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Args = std::vector<std::string>;

const std::string assignment_file = SOURCE_DIR "/src/assignment/assignment.2sa";
const std::string anbncn_file = SOURCE_DIR "/examples/anbncn/anbncn.2sa";
const std::string fixtures = SOURCE_DIR "/tests/rule_files/";

test::Outcome two_sa(const std::string& file, Args args) {
    args.insert(args.begin(), file);
    return test::run_program(TWO_SA, args);
}

std::string golden(const std::string& name) {
    return test::read_file(SOURCE_DIR "/tests/golden/" + name);
}

// Whole outcomes: standard output, standard error and status.
void expect_same(const test::Outcome& got, const test::Outcome& want, const std::string& what) {
    EXPECT_EQ(got.out, want.out) << what;
    EXPECT_EQ(got.err, want.err) << what;
    EXPECT_EQ(got.status, want.status) << what;
}

// The twins print the same trace and end the same; 2sa's standard error is the C++
// program's, and where a refusal ended the run it goes on to say where in the rule file.
void expect_twins(const test::Outcome& got, const test::Outcome& want, const std::string& file,
                  const std::string& what) {
    EXPECT_EQ(got.out, want.out) << what;
    EXPECT_EQ(got.status, want.status) << what;
    ASSERT_EQ(got.err.substr(0, want.err.size()), want.err) << what;
    const std::string located = got.err.substr(want.err.size());
    EXPECT_TRUE(located.empty() || (located.rfind(file + ":", 0) == 0 &&
                                    located.find(": error at row ") != std::string::npos))
        << what << ": " << located;
}

std::string joined(const Args& args) {
    std::string text;
    for (const std::string& a : args) {
        text += " '" + a + "'";
    }
    return text;
}

// ---- The twins --------------------------------------------------------------

TEST(Twins, AssignmentOnEveryGoldenTrace) {
    struct Case {
        const char* golden;
        Args args;
    };
    const Case cases[] = {
        {"builtin", {}},
        {"target_missing", {"--input", "; := J K ;"}},
        {"source_missing", {"--input", "; X Y := ; ;"}},
        {"becomes_replaced", {"--input", "; X Y ; J K ;"}},
        {"becomes_left_out", {"--input", "; X Y J K ;"}},
        {"source_undeclared", {"--input", "; X Y := P Q ;"}},
        {"exchanged", {"--input", "; J K := X Y ;"}},
        {"same_on_both_sides", {"--input", "; X Y := X Y ;"}},
        {"boolean_source", {"--input", "; X Y := I K ;"}},
        {"no_declarations", {"--stack", "Z_1"}},
        {"longer_input_identifier", {"--input", "; W X Y := J K ;"}},
        {"shorter_input_identifier", {"--input", "; K := J K ;"}},
        {"suffix_source",
         {"--input", "; X Y := K ;", "--stack",
          "I_0 \\# K \\beta R_0 \\# I K \\beta R_0 \\# X Y \\beta Z_1"}},
        {"upper_declaration_wins",
         {"--stack", "B_0 \\# J K \\beta R_0 \\# X Y \\beta I_0 \\# J K \\beta Z_1"}},
        {"not_a_type", {"--stack", "Z_2 \\# X Y \\beta I_0 \\# J K \\beta Z_1"}},
        {"statement_breaks_off", {"--input", "; X Y"}},
        {"source_not_ended", {"--input", "; X Y := J K"}},
        {"empty_input", {"--input", ""}},
        {"letter_in_slot_0", {"--input", "I K := J K ;"}},
    };
    for (const Case& c : cases) {
        const test::Outcome got = two_sa(assignment_file, c.args);
        EXPECT_EQ(got.out, golden(std::string(c.golden) + ".tex")) << c.golden;
        expect_twins(got, test::run_program(ASSIGNMENT_TRACE, c.args), assignment_file, c.golden);
    }
}

// Ends the C++ programs reach in other ways: capacities, budgets, the discipline.
TEST(Twins, CompilerErrorsAndBudgets) {
    std::string full_stack, full_input;
    for (int i = 0; i < 1000; ++i) {
        full_stack += " Z_1";
    }
    for (int i = 0; i < 99; ++i) {
        full_input += " ;";
    }
    const Args cases[] = {
        {"--stack", full_stack},
        {"--input", full_input},
        {"--input", "; X Y := J K ; A := \\$ Z_0"},
        {"--max-steps", "40"},
        {"--input", "; Q ;", "--stack", ""},
    };
    for (const Args& args : cases) {
        expect_twins(two_sa(assignment_file, args), test::run_program(ASSIGNMENT_TRACE, args),
                     assignment_file, joined(args));
    }
    expect_twins(two_sa(fixtures + "skip_twice.2sa", {}), test::run_program(DISCIPLINE_TRACE, {}),
                 fixtures + "skip_twice.2sa", "skip_twice");
}

TEST(Twins, AnbncnOnItsGoldenTraces) {
    EXPECT_EQ(two_sa(anbncn_file, {}).out, golden("anbncn_builtin.tex"));
    EXPECT_EQ(two_sa(anbncn_file, {"--input", "a a b b c"}).out, golden("anbncn_fewer_c.tex"));
}

// The other modes too: the document with its marks, the batch's table, the page's rows.
TEST(Twins, AnbncnInEveryMode) {
    const std::string words = testing::TempDir() + "twin_words.txt";
    std::FILE* f = std::fopen(words.c_str(), "w");
    std::fputs("abc\naabbc\n\n# a comment\nabcabc\nabd\naaabbbccc\n", f);
    std::fclose(f);
    for (const Args& mode :
         {Args{"--document", "--word", "aabbc"},
          Args{"--document", "--changes", "--word", "aabbcc"}, Args{"--batch", words},
          Args{"--batch", words, "--tsv"}, Args{"--word", "aabbcc", "--max-steps", "4"}}) {
        expect_same(two_sa(anbncn_file, mode), test::run_program(ANBNCN_TRACE, mode), joined(mode));
    }
    // The page names its program and command line; its steps are the same, but that the
    // rule file's say which rule made each (r), which the C++ program does not name.
    const std::string mine = two_sa(anbncn_file, {"--html", "--word", "abbc"}).out;
    const std::string theirs = test::run_program(ANBNCN_TRACE, {"--html", "--word", "abbc"}).out;
    auto steps = [](const std::string& page) {
        const std::size_t from = page.find("lines: [");
        return page.substr(from, page.find("complete: true") - from);
    };
    auto without_rules = [](std::string records) {
        // A field r: stands after a record's brace or a comma.
        for (std::size_t at = 0; (at = records.find("r:", at)) != std::string::npos;) {
            if (at == 0 || (records[at - 1] != ',' && records[at - 1] != '{')) {
                at += 2;
                continue;
            }
            std::size_t end = at + 2;
            while (end < records.size() && std::isdigit(static_cast<unsigned char>(records[end]))) {
                ++end;
            }
            const bool comma = at > 0 && records[at - 1] == ',';
            records.erase(comma ? at - 1 : at, end - at + (comma ? 1 : 0));
        }
        return records;
    };
    EXPECT_NE(steps(mine).find("r:"), std::string::npos);
    EXPECT_EQ(without_rules(steps(mine)), steps(theirs));
}

// 3^0 + ... + 3^7 = 3280 words.
TEST(Twins, AnbncnOnEveryWordUpToSevenLetters) {
    std::vector<std::string> words = {""};
    for (std::size_t from = 0; from < words.size(); ++from) {
        if (words[from].size() < 7) {
            for (const char letter : {'a', 'b', 'c'}) {
                words.push_back(words[from] + letter);
            }
        }
    }
    ASSERT_EQ(words.size(), 3280u);
    int failures = 0;
    for (const std::string& word : words) {
        const Args args = {"--word", word};
        const test::Outcome got = two_sa(anbncn_file, args);
        const test::Outcome want = test::run_program(ANBNCN_TRACE, args);
        if (got.out != want.out || got.err != want.err || got.status != want.status) {
            expect_same(got, want, word);
            if (++failures == 5) {
                break;
            }
        }
    }
}

// ---- The reader ---------------------------------------------------------------

// Every kind of problem in one file, reported as compilers do, in the order of the lines.
TEST(Reader, ReportsEveryProblemOfAFile) {
    for (const std::string name : {"problems", "more_problems"}) {
        const test::Outcome got = test::run_program(
            "sh", {"-c", "cd \"$0\" && \"$1\" --check \"$2\"", fixtures, TWO_SA, name + ".2sa"});
        EXPECT_EQ(got.out, "") << name;
        EXPECT_EQ(got.err, golden("rule_file_" + name + ".txt")) << name;
        EXPECT_EQ(got.status, 65) << name;
    }
}

// A file of its own that goes when the test ends.
struct File {
    std::string path;
    explicit File(const std::string& bytes) {
        char name[] = "/tmp/rule-file-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        std::FILE* f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~File() { std::remove(path.c_str()); }
};

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// Each problem in a file of its own: its line of the report, which is refused.
TEST(Reader, NamesEachProblem) {
    const std::string head = "automaton t\nsymbols a\n";
    std::string states;
    for (int i = 0; i < 257; ++i) {
        states += "state s" + std::to_string(i) + "\n  always -> go s0\n";
    }
    struct Case {
        std::string bytes;
        std::string first_line;
    };
    const Case cases[] = {
        {head + "state one\n  IP b -> OK\n", ":4:6: error: unknown symbol or register 'b'"},
        {head + "state one\n  for x in s: IP x -> OK\n", ":4:12: error: unknown set 's'"},
        {head + "state one\n  r is a -> OK\n", ":4:3: error: unknown register 'r'"},
        {head + "state one\n  IP a -> go two\n", ":4:14: error: unknown state 'two'"},
        {head + "  IP a -> OK\nstate one\n",
         ":3:3: error: a rule outside any state (a state NAME line first)"},
        {head + "set s = one\nstate one\n  IP a -> OK\n",
         ":3:9: error: 'one' is a state, not a symbol"},
        {head + "registers a\nstate one\n  IP a -> OK\n",
         ":3:11: error: 'a' is already a symbol (line 2)"},
        {head + "symbols Bottom_of_stack\nstate one\n  IP a -> OK\n",
         ":3:9: error: 'Bottom_of_stack' is already a symbol (the engine's marker)"},
        {"symbols a\nstate one\n  IP a -> OK\n",
         ": error: the automaton is not named: a line automaton NAME"},
        {"automaton t\n", ": error: no state: a line state NAME, then its rules"},
        {head + states, ":515:7: error: more than 256 states (the limit of a rule file)"},
        {head + "state one\n  IP a" + repeated(", IP a", 8) + " -> OK\n",
         ":4:51: error: more than 8 conditions in a rule (the limit of a rule)"},
        // The ninth is promised by a comma at the end of the line, where the caret goes.
        {head + "state one\n  IP a" + repeated(", IP a", 7) + ",\n",
         ":4:50: error: more than 8 conditions in a rule (the limit of a rule)"},
        {head + "state one\n  IP a ->" + repeated(" IP right,", 8) + " OK\n",
         ":4:91: error: more than 8 actions in a rule (the limit of a rule)"},
        {head + "input" + repeated(" a", 101) + "\nstate one\n  IP a -> OK\n",
         ":3:203: error: more than 98 symbols in the built-in input (the engine's capacity)"},
        {head + "stack" + repeated(" a", 1000) + "\nstate one\n  IP a -> OK\n",
         ":3:2005: error: more than 999 symbols in the built-in stack (the engine's capacity)"},
        {head + "set s =" + repeated(" a", 1030) + "\nstate one\n  IP a -> OK\n",
         ":3:2051: error: more than 1024 words on a line (the limit of a line)"},
        {head + "symbols " + repeated("n", 65) + "\nstate one\n  IP a -> OK\n",
         ":3:9: error: a name longer than 64 characters (the limit of a name)"},
        {repeated("#\n", 140000),
         ": error: the file is larger than 262144 bytes (the limit of a rule file)"},
        {std::string("automaton t\n\x1b[2J\0x\n", 18), ":2:1: error: unexpected character '\\x1b'"},
    };
    for (const Case& c : cases) {
        const File file(c.bytes);
        const test::Outcome got = test::run_program(TWO_SA, {"--check", file.path});
        EXPECT_NE(got.err.find(file.path + c.first_line + "\n"), std::string::npos)
            << c.first_line << "\n"
            << got.err.substr(0, 400);
        EXPECT_EQ(got.status, 65) << c.first_line;
        EXPECT_EQ(got.out, "") << c.first_line;
    }
}

// A warning is reported and the file runs; a file that cannot be read is 66.
TEST(Reader, WarnsOfStatesNoRuleLeadsToAndRunsTheFile) {
    const File file("automaton t\nstate one\n  IP Begin_input -> OK\nstate two\n  always -> OK\n");
    const test::Outcome got = test::run_program(TWO_SA, {file.path});
    EXPECT_EQ(got.err, file.path +
                           ":4:7: warning: state 'two' is never reached: no rule leads to it\n"
                           "state two\n"
                           "      ^\n");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(test::lines(got.out).size(), 2u);
    for (const std::string& path : {std::string("/nonexistent/x.2sa"), std::string("/tmp")}) {
        const test::Outcome missing = test::run_program(TWO_SA, {"--check", path});
        EXPECT_EQ(missing.status, 66) << path;
        EXPECT_EQ(missing.err.rfind(path + ": error: cannot read the file: ", 0), 0u) << path;
    }
}

// What `2sa --check` says of the bytes: its standard error, the file's path cut out.
struct Checked {
    std::string err;
    int status;
};

Checked checked(const std::string& bytes) {
    const File file(bytes);
    const test::Outcome got = test::run_program(TWO_SA, {"--check", file.path});
    std::string err = got.err;
    for (std::size_t at; (at = err.find(file.path)) != std::string::npos;) {
        err.replace(at, file.path.size(), "F");
    }
    EXPECT_EQ(got.out, "");
    return {err, got.status};
}

// Indentation means nothing: a carriage return before a line's first word is a blank,
// whatever the line.
TEST(Reader, ACarriageReturnBeforeTheFirstWordIsABlank) {
    const std::vector<std::string> lines = {
        "automaton t",
        "symbols a b",
        "set e = a",
        "alphabet e b",
        "input a b",
        "stack b",
        "registers r",
        "state s",
        "  for x in e: IP x, r is nothing -> IP right, r = x, go s",
        "  always -> OK",
    };
    for (std::size_t cr = 0; cr < lines.size(); ++cr) {
        std::string bytes;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bytes += (i == cr ? "\r" : "") + lines[i] + "\n";
        }
        const Checked got = checked(bytes);
        EXPECT_EQ(got.err, "") << lines[cr];
        EXPECT_EQ(got.status, 0) << lines[cr];
    }
    // A set so indented is declared, and its members are read.
    const Checked got = checked("automaton t\n\rset e = zz\nstate s\n  always -> OK\n");
    EXPECT_EQ(got.err, "F:2:10: error: unknown symbol 'zz'\n"
                       "\\x0dset e = zz\n"
                       "            ^\n");
    EXPECT_EQ(got.status, 65);
}

// The limits over all rules hold for every rule, the one that passes them included: it
// is refused at its condition or action beyond the limit.
TEST(Reader, TheRuleThatPassesALimitOverAllRulesIsRefused) {
    const std::string eight_conditions = "  IP a" + repeated(", IP a", 7);
    // Outputs, which a step may make any number of, and OK: no rule breaks the discipline.
    const std::string eight_actions = "  always ->" + repeated(" output \"\",", 7);
    // 1023 rules of 8 and one of 1: 8185, 7 below the limit.
    const std::string conditions = "automaton t\nsymbols a\nstate s\n" +
                                   repeated(eight_conditions + " -> OK\n", 1023) + "  IP a -> OK\n";
    const std::string actions = "automaton t\nsymbols a\nstate s\n" +
                                repeated(eight_actions + " go s\n", 1023) + "  always -> OK\n";
    struct Case {
        std::string bytes;
        std::string err;
    };
    const Case cases[] = {
        {conditions + "  IP a, IP a, IP a, IP a, IP a, IP a, IP a -> OK\n", ""},
        {conditions + eight_conditions + " -> OK\n",
         "F:1028:45: error: more than 8192 conditions (the limit of a rule file)\n" +
             eight_conditions + " -> OK\n" + std::string(44, ' ') + "^\n"},
        {conditions + "  IP a" + repeated(", IP a", 6) + " -> OK\n  IP a -> OK\n",
         "F:1029:3: error: more than 8192 conditions (the limit of a rule file)\n"
         "  IP a -> OK\n"
         "  ^\n"},
        {actions + "  always ->" + repeated(" output \"\",", 6) + " OK\n", ""},
        {actions + eight_actions + " OK\n",
         "F:1028:90: error: more than 8192 actions (the limit of a rule file)\n..." +
             (eight_actions + " OK\n").substr(29) + "..." + std::string(60, ' ') + "^\n"},
        {actions + "  always ->" + repeated(" output \"\",", 6) + " OK\n  always -> OK\n",
         "F:1029:13: error: more than 8192 actions (the limit of a rule file)\n"
         "  always -> OK\n" +
             std::string(12, ' ') + "^\n"},
    };
    for (const Case& c : cases) {
        const Checked got = checked(c.bytes);
        EXPECT_EQ(got.err, c.err) << c.err;
        EXPECT_EQ(got.status, c.err.empty() ? 0 : 65) << c.err;
    }
}

// A word that cannot be read ends the line where it stands: the words before it are
// read, and nothing is said to be missing at the cut.
TEST(Reader, ALineEndsWhereAWordCannotBeRead) {
    struct Case {
        std::string bytes;
        std::string err;
    };
    const Case cases[] = {
        {"automaton t\nsymbols a b ~\nstate s\n  IP a -> IP right, go s\n  IP b -> OK\n",
         "F:2:13: error: unexpected character '~'\n"
         "symbols a b ~\n"
         "            ^\n"},
        {"automaton t\nsymbols a c = \"x\nstate s\n  IP a -> OK\n",
         "F:2:15: error: a text with no closing \"\n"
         "symbols a c = \"x\n"
         "              ^\n"},
        {"automaton t ~\nregisters r \x01\nstate s\n  r is nothing -> OK\n",
         "F:1:13: error: unexpected character '~'\n"
         "automaton t ~\n"
         "            ^\n"
         "F:2:13: error: unexpected character '\\x01'\n"
         "registers r \\x01\n"
         "            ^\n"},
        {"automaton t\nsymbols a\nstate s ~\n  IP a -> go two ~\nstate two\n  IP a -> IP right ~\n"
         "  IP a ~\n",
         "F:3:9: error: unexpected character '~'\n"
         "state s ~\n"
         "        ^\n"
         "F:4:18: error: unexpected character '~'\n"
         "  IP a -> go two ~\n"
         "                 ^\n"
         "F:6:20: error: unexpected character '~'\n"
         "  IP a -> IP right ~\n"
         "                   ^\n"
         "F:7:8: error: unexpected character '~'\n"
         "  IP a ~\n"
         "       ^\n"},
        {"automaton t\nsymbols a\nstate s\n  IP a -> go s, go s ~\n  IP q ~\n",
         "F:4:17: error: a second control action: a rule ends with exactly one\n"
         "  IP a -> go s, go s ~\n"
         "                ^\n"
         "F:4:22: error: unexpected character '~'\n"
         "  IP a -> go s, go s ~\n"
         "                     ^\n"
         "F:5:6: error: unknown symbol or register 'q'\n"
         "  IP q ~\n"
         "     ^\n"
         "F:5:8: error: unexpected character '~'\n"
         "  IP q ~\n"
         "       ^\n"},
    };
    for (const Case& c : cases) {
        const Checked got = checked(c.bytes);
        EXPECT_EQ(got.err, c.err) << c.bytes;
        EXPECT_EQ(got.status, 65) << c.bytes;
    }
}

// A symbol's text and an output's go into the trace's LaTeX: what could read or write a
// file, loop or break the document is refused when the file is read, at the piece that
// is, by --check and by a run alike.
TEST(Reader, RefusesTextsThatAreNotSafeLaTeX) {
    const std::string bytes = "automaton t\nsymbols a b = \"\\input{/etc/passwd}\"\n"
                              "state s\n  IP a -> output \"100% %s\" \"\\write\", KO\n";
    const std::string err =
        "F:2:16: error: '\\input' in the text '\\input{/etc/passwd}' is not among the LaTeX "
        "commands a trace may use\n"
        "symbols a b = \"\\input{/etc/passwd}\"\n"
        "               ^\n"
        "F:4:22: error: '%' in the text '100% %s' is special in LaTeX: write '\\%'\n"
        "  IP a -> output \"100% %s\" \"\\write\", KO\n"
        "                     ^\n"
        "F:4:29: error: '\\write' in the text '\\write' is not among the LaTeX commands a "
        "trace may use\n"
        "  IP a -> output \"100% %s\" \"\\write\", KO\n"
        "                            ^\n";
    const Checked got = checked(bytes);
    EXPECT_EQ(got.err, err);
    EXPECT_EQ(got.status, 65);
    const File file(bytes);
    for (const Args& mode : {Args{"--document"}, Args{"--html"}, Args{}}) {
        const test::Outcome run = two_sa(file.path, mode);
        EXPECT_EQ(run.out, "") << joined(mode);
        EXPECT_EQ(run.status, 65) << joined(mode);
    }
}

// The registers are compared with their values when the engine last asked, as the C++
// hook compares: a change made with the control state's is seen only a step later.
TEST(UserState, ARegisterChangeIsSeenWhenTheEngineNextAsks) {
    const std::string head =
        "automaton later\nsymbols x\nregisters r\nstate one\n  always -> r = x, go two\n"
        "state two\n";
    const std::string row = " &$ Z_0{\\SP}$ &${\\IP}\\cent \\$ $ & \\\\\n";
    const std::string rows = "$t_{0}$ &1 &$$" + row + "$t_{1}$ &2 &$x$" + row;
    struct Case {
        std::string rules, out;
    };
    const Case cases[] = {
        // Setting r back is no change: r is as the engine saw it last, at the start.
        {"  r is x -> r = nothing, go two\n  always -> OK\n", rows + "$t_{2}$ &2 &$$" + row},
        // A step that does nothing sees the change of the step before.
        {"  r is x -> go two\n", rows + "$t_{2}$ &2 &$x$" + row + "$t_{3}$ &2 &$x$" + row},
    };
    for (const Case& c : cases) {
        const File file(head + c.rules);
        const test::Outcome got = test::run_program(TWO_SA, {file.path});
        EXPECT_EQ(got.out, c.out) << c.rules;
        EXPECT_EQ(got.err.substr(0, got.err.find('\n') + 1), "Compiler error: no Rule found\n")
            << c.rules;
        EXPECT_EQ(got.status, 2) << c.rules;
    }
}

// A student's mistakes that only a run meets: after the engine's own line, 2sa says at the
// rule's line what the action needs and what stood there, and the symbols under both heads.
TEST(RunErrors, AreSaidAtTheRulesLineInTheFilesWords) {
    const File file(R"(automaton mistakes
symbols a b c A
set abc = a b c
alphabet abc
state start
  IP Begin_input -> IP right, go pushing
state pushing
  IP a -> push A, IP right, go popping
  IP b -> SP left, IP right, go pushing
  IP c -> push A, go pushing
  IP End_input -> OK
state popping
  IP a -> pop b, go pushing
  IP b -> go popping
  IP c, SP A -> SP left, go pushing
)");
    const File forgot("automaton forgot\nsymbols a\nset as = a\nalphabet as\nstate start\n"
                      "  IP a -> IP right, go start\n  IP End_input -> OK\n");
    const std::string& f = file.path;
    struct Case {
        std::string path, word, err;
    };
    const Case cases[] = {
        {f, "aa",
         "Compiler error: symbol b not on TOS in replace()\n" + f +
             ":13:3: error at row 3 in state popping: pop b needs b on top of the stack, and "
             "here it is A\n  IP a -> pop b, go pushing\n  ^\n" +
             f + ":13:3: note: the input head is on a, the stack head on A\n"},
        {f, "acc",
         "Compiler error: replace() not at TOS\n" + f +
             ":10:3: error at row 4 in state pushing: pop and push need the stack head on the top "
             "of the stack, and it is 1 below the top\n  IP c -> push A, go pushing\n  ^\n" +
             f + ":10:3: note: the input head is on c, the stack head on Bottom_of_stack\n"},
        {f, "b",
         "Compiler error: attempt to pop Z_0\n" + f +
             ":9:3: error at row 2 in state pushing: SP left needs a symbol below the stack head, "
             "and it is on Bottom_of_stack\n  IP b -> SP left, IP right, go pushing\n  ^\n" +
             f + ":9:3: note: the input head is on b, the stack head on Bottom_of_stack\n"},
        {f, "ab",
         "Compiler error: no Rule found\n" + f +
             ":14:3: error at row 3 in state popping: the rule applies but changes nothing, so "
             "the run cannot go on (a go to the state it is in is no change)\n"
             "  IP b -> go popping\n  ^\n" +
             f + ":14:3: note: the input head is on b, the stack head on A\n"},
        {forgot.path, "a",
         "Compiler error: no Rule found\n" + forgot.path +
             ":5:7: error at row 1 in state start: no rule of state start applies\nstate start\n"
             "      ^\n" +
             forgot.path +
             ":5:7: note: the input head is on Begin_input, the stack head on "
             "Bottom_of_stack\n"},
    };
    for (const Case& c : cases) {
        const test::Outcome got = test::run_program(TWO_SA, {c.path, "--word", c.word});
        EXPECT_EQ(got.err, c.err) << c.word;
        EXPECT_EQ(got.status, 2) << c.word;
        // The rows are the run's, whatever is said after them.
        EXPECT_EQ(got.out.substr(0, 7), "$t_{0}$") << c.word;
    }
}

// A batch's detail of a compiler error goes on with the same located line, after "; ".
TEST(RunErrors, AreSaidInTheBatchsDetailToo) {
    const File file("automaton mistakes\nsymbols a b A\nset ab = a b\nalphabet ab\n"
                    "state start\n  IP Begin_input -> IP right, go pushing\nstate pushing\n"
                    "  IP a -> push A, IP right, go popping\n  IP End_input -> OK\n"
                    "state popping\n  IP a -> pop b, go pushing\n  IP b -> go popping\n");
    const std::string words = testing::TempDir() + "mistake_words.txt";
    std::FILE* f = std::fopen(words.c_str(), "w");
    std::fputs("aa\nab\n", f);
    std::fclose(f);
    const test::Outcome got = two_sa(file.path, {"--batch", words, "--tsv"});
    EXPECT_EQ(got.out, "line\tinput\tresult\trows\tdetail\n"
                       "1\taa\tcompiler error\t4\tsymbol b not on TOS in replace(); " +
                           file.path +
                           ":11:3: error at row 3 in state popping: pop b needs b on top of the "
                           "stack, and here it is A\n"
                           "2\tab\tcompiler error\t4\tno Rule found; " +
                           file.path +
                           ":12:3: error at row 3 in state popping: the rule applies but changes "
                           "nothing, so the run cannot go on (a go to the state it is in is no "
                           "change)\n");
    EXPECT_EQ(got.status, 0);
}

// A run that comes back to a configuration ends there, at the first row that repeats
// one: the rows show it, row N equal to row M but for its number and no earlier two
// rows equal, and the message names both.
TEST(Loops, EndAtTheFirstRowThatRepeatsAnother) {
    const std::string head = "automaton loop\nsymbols a b A B\nset ab = a b\nalphabet ab\n";
    struct Case {
        const char* shape;
        std::string rules, word;
    };
    const Case cases[] = {
        {"the input head right and left",
         "state start\n  IP Begin_input -> IP right, go walk\nstate walk\n"
         "  IP a -> IP right, go walk\n  IP b -> IP left, go back\nstate back\n"
         "  always -> IP right, go walk\n",
         "aab"},
        {"a push and a pop",
         "state start\n  always -> IP right, go grow\nstate grow\n  always -> push A, go shrink\n"
         "state shrink\n  SP A -> pop A, go grow\n",
         "a"},
        {"the stack head down and up",
         "state start\n  always -> push A B, go down\nstate down\n"
         "  SP Bottom_of_stack -> SP right, go up\n  always -> SP left, go down\nstate up\n"
         "  SP B -> SP left, go down\n  always -> SP right, go up\n",
         "b"},
        {"three states and an output",
         "state start\n  always -> IP right, go one\nstate one\n  always -> output \"x\", go two\n"
         "state two\n  always -> go three\nstate three\n  always -> go one\n",
         "ab"},
    };
    for (const Case& c : cases) {
        const File file(head + c.rules);
        const test::Outcome got = test::run_program(TWO_SA, {file.path, "--word", c.word});
        std::vector<std::string> rows;
        for (const std::string& line : test::lines(got.out)) {
            rows.push_back(line.substr(line.find('&')));
        }
        ASSERT_GE(rows.size(), 2u) << c.shape;
        std::size_t n = 0, m = 0;
        for (std::size_t i = 1; i < rows.size() && n == 0; ++i) {
            for (std::size_t k = 0; k < i && n == 0; ++k) {
                if (rows[i] == rows[k]) {
                    n = i;
                    m = k;
                }
            }
        }
        EXPECT_EQ(n, rows.size() - 1) << c.shape << "\n" << got.out;
        EXPECT_EQ(got.err, "the run loops: row " + std::to_string(n) + " is row " +
                               std::to_string(m) + " again, and rows " + std::to_string(m) +
                               " to " + std::to_string(n - 1) + " would repeat forever\n")
            << c.shape;
        EXPECT_EQ(got.status, 5) << c.shape;
    }
}

// --check warns of a rule that breaks the step's discipline whenever it applies, at the
// action that breaks it; of a rule that may run well, nothing. A run says nothing of it.
TEST(Reader, CheckWarnsOfRulesThatAlwaysBreakTheDiscipline) {
    const std::string head =
        "automaton t\nsymbols a b\nstate s\n  IP Begin_input -> IP right, go t\n"
        "state t\n";
    struct Case {
        std::string rule, err;
    };
    const Case cases[] = {
        {"  IP a -> IP right, IP left, OK\n",
         "F:6:21: warning: a second input head move: a step moves the input head once, so the "
         "run ends in a compiler error wherever this rule applies\n"
         "  IP a -> IP right, IP left, OK\n"
         "                    ^\n"},
        {"  IP a -> SP left, push a, OK\n",
         "F:6:20: warning: a second stack action: a step makes one, so the run ends in a "
         "compiler error wherever this rule applies\n"
         "  IP a -> SP left, push a, OK\n"
         "                   ^\n"},
        {"  IP a -> replace a by b, pop b, OK\n",
         "F:6:27: warning: a second stack action: a step makes one, so the run ends in a "
         "compiler error wherever this rule applies\n"
         "  IP a -> replace a by b, pop b, OK\n"
         "                          ^\n"},
        {"  IP a -> go t\n",
         "F:6:11: warning: a go to the rule's own state alone changes nothing, so the run ends "
         "in 'no Rule found' wherever this rule applies\n"
         "  IP a -> go t\n"
         "          ^\n"},
        // A replacement of a symbol by itself changes nothing, so a second action may follow.
        {"  IP a -> replace a by a, SP left, OK\n", ""},
        {"  IP a -> IP right, SP left, output \"x\", output \"y\", go t\n", ""},
        {"  IP a -> go s\n", ""},
    };
    for (const Case& c : cases) {
        const Checked got = checked(head + c.rule);
        EXPECT_EQ(got.err, c.err) << c.rule;
        EXPECT_EQ(got.status, 0) << c.rule;
        // A run where the rule applies: the warning is borne out, and not said.
        const File file(head + c.rule);
        const test::Outcome run = two_sa(file.path, {"--input", "a"});
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << c.rule;
        if (!c.err.empty()) {
            EXPECT_EQ(run.err.rfind("Compiler error: ", 0), 0u) << c.rule;
            EXPECT_EQ(run.status, 2) << c.rule;
        }
    }
    // With a register, a step that only goes on in its state may see a change of an
    // earlier step: nothing is certain.
    const Checked got = checked("automaton t\nsymbols a\nregisters r\nstate s\n  IP a -> go s\n"
                                "  always -> OK\n");
    EXPECT_EQ(got.err, "");
}

// Past the warnings shown, a last line counts those left out.
TEST(Reader, SaysHowManyWarningsItLeftOut) {
    std::string states;
    for (int i = 0; i < 60; ++i) {
        states += "state s" + std::to_string(i) + "\n  always -> OK\n";
    }
    const File file("automaton t\nsymbols a\nstate one\n  always -> OK\n" + states);
    const test::Outcome got = test::run_program(TWO_SA, {"--check", file.path});
    const std::vector<std::string> lines = test::lines(got.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), file.path + ": warning: 10 more warnings not shown");
    EXPECT_EQ(lines.size(), 50u * 3 + 1);
    EXPECT_EQ(got.status, 0);
}

// What --check passes runs: the longest built-in input and stack the engine holds.
TEST(Reader, TheLongestBuiltInTapesRun) {
    std::string input, stack;
    for (int i = 0; i < 98; ++i) {
        input += " a";
    }
    for (int i = 0; i < 999; ++i) {
        stack += " a";
    }
    for (const std::string& tape : {"input" + input, "stack" + stack}) {
        const File file("automaton t\nsymbols a\n" + tape + "\nstate one\n  always -> OK\n");
        const test::Outcome got = test::run_program(TWO_SA, {file.path});
        EXPECT_EQ(got.err, "") << tape.substr(0, 5);
        EXPECT_EQ(got.status, 0) << tape.substr(0, 5);
    }
}

// Whatever the bytes, a list of problems and 65 or a run, never a crash: the shipped
// files cut anywhere and with bytes changed.
TEST(Reader, AnyBytesEndInProblemsOrARun) {
    const std::string original = test::read_file(anbncn_file);
    std::uint64_t state = 7;
    const auto below = [&](std::size_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    for (int i = 0; i < 200; ++i) {
        std::string bytes = original.substr(0, below(original.size() + 1));
        for (int k = static_cast<int>(below(4)); k > 0 && !bytes.empty(); --k) {
            bytes[below(bytes.size())] = static_cast<char>(below(256));
        }
        const File file(bytes);
        const test::Outcome got = test::run_program(TWO_SA, {file.path, "--max-steps", "1000"});
        EXPECT_TRUE(got.status == 65 || got.status <= 4) << got.status << "\n" << bytes;
        if (got.status == 65) {
            EXPECT_EQ(got.out, "");
            EXPECT_EQ(got.err.rfind(file.path + ":", 0), 0u) << got.err;
        }
    }
}

// ---- The reference's table of problems -------------------------------------------

// A problem's text as a pattern: '…' and … stand for what varies.
std::regex pattern_of(std::string_view text) {
    std::string re = "^";
    const std::string hole = "…";
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, hole.size()) == hole) {
            re += ".*";
            at += hole.size();
        } else {
            const char c = text[at++];
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
                re += '\\';
            }
            re += c;
        }
    }
    if (text.substr(0, 9) == "expected ") {
        re += "( at the end of the line)?";
    }
    return std::regex(re + "$");
}

// The messages of a report: "PATH[:LINE:COL]: error|warning: MESSAGE" lines.
std::vector<std::string> messages_of(const std::string& err, const std::string& path) {
    std::vector<std::string> found;
    for (const std::string& line : test::lines(err)) {
        if (line.rfind(path, 0) != 0) {
            continue;
        }
        for (const std::string kind : {": error: ", ": warning: "}) {
            const std::size_t at = line.find(kind, path.size());
            const std::string place = line.substr(path.size(), at - path.size());
            if (at != std::string::npos &&
                std::regex_match(place, std::regex("(:[0-9]+:[0-9]+)?"))) {
                found.push_back(line.substr(at + kind.size()));
                break;
            }
        }
    }
    return found;
}

// Files past each limit, and others that no line of a fixture file shows.
std::vector<std::string> limit_fixtures() {
    const std::string head = "automaton t\nsymbols a\n";
    const std::string rule = "state one\n  IP a -> OK\n";
    auto numbered = [](const std::string& before, int from, int to, const std::string& after) {
        std::string all;
        for (int i = from; i < to; ++i) {
            all += before + std::to_string(i) + after;
        }
        return all;
    };
    const std::string eight_conditions = "  IP a" + repeated(", IP a", 7) + " -> go one\n";
    const std::string eight_actions = "  always ->" + repeated(" IP right,", 7) + " go one\n";
    const std::string long_output = "  always -> output \"" + std::string(40000, 'x') + "\", OK\n";
    return {
        repeated("#\n", 140000),
        "symbols a\n" + rule,
        "automaton t\n",
        head + "symbols" + numbered(" s", 0, 512, "") + "\n" + rule,
        head + numbered("set s", 0, 65, " =\n") + rule,
        head + "symbols" + numbered(" s", 0, 500, "") + "\n" +
            numbered("set t", 0, 5, " =" + numbered(" s", 0, 500, "") + "\n") + rule,
        head + "registers" + numbered(" r", 0, 17, "") + "\n" + rule,
        head + numbered("state s", 0, 257, "\n  always -> go s0\n"),
        head + "state one\n" + repeated("  always -> OK\n", 2049),
        head + "state one\n  IP a" + repeated(", IP a", 8) + " -> OK\n",
        head + "state one\n  IP a ->" + repeated(" IP right,", 8) + " OK\n",
        head + "state one\n" + repeated(eight_conditions, 1025),
        head + "state one\n" + repeated(eight_actions, 1025),
        head + "state one\n" + long_output + long_output,
        "automaton t\nsymbols" + numbered(" s", 0, 512, "") + "\n" +
            numbered("set e", 0, 64, " =\n") + "registers" + numbered(" r", 0, 16, "") + "\n" +
            numbered("state q", 0, 256, "\n  always -> go q0\n") + "symbols z\n",
        head + "input" + repeated(" a", 99) + "\n" + rule,
        head + "stack" + repeated(" a", 1000) + "\n" + rule,
        head + "symbols " + repeated("n", 65) + "\n" + rule,
        head + "set s =" + repeated(" a", 1030) + "\n" + rule,
        head + "state one\n" + repeated("  IP q -> OK\n", 51),
        head + rule + numbered("state s", 0, 60, "\n  always -> OK\n"),
        head + "state one\n  IP a -> go one\n  always -> OK\n",
    };
}

// The reference lists every problem the reader has a text for, and no other; every one
// is met by a fixture, and every problem the fixtures meet is one of them.
TEST(Reference, ListsEveryProblemAndEachIsMet) {
    const std::string doc = test::read_file(SOURCE_DIR "/docs/rule-files.md");
    const std::size_t from = doc.find("| message | the column points at |");
    ASSERT_NE(from, std::string::npos);
    std::vector<std::string> listed;
    for (const std::string& row : test::lines(doc.substr(from, doc.find("\n\n", from) - from))) {
        if (row.rfind("| `", 0) == 0) {
            const bool doubled = row.rfind("| ``", 0) == 0;
            const std::size_t begin = doubled ? 5 : 3;
            std::string cell = row.substr(begin, row.find(doubled ? " `` |" : "` |") - begin);
            for (std::size_t at; (at = cell.find("\\|")) != std::string::npos;) {
                cell.erase(at, 1);
            }
            listed.push_back(cell);
        }
    }
    std::vector<std::string> in_code;
    for (const auto& p : rule_files::problems::problem_texts) {
        in_code.emplace_back(p.text);
    }
    EXPECT_EQ(listed, in_code);

    // The fixtures: the files of tests/rule_files and files made here for the limits.
    std::vector<std::string> met;
    const auto check = [&](const std::string& path, const std::string& shown) {
        const test::Outcome got = test::run_program(TWO_SA, {"--check", path});
        for (const std::string& m : messages_of(got.err, shown)) {
            met.push_back(m);
        }
    };
    for (const char* name : {"problems.2sa", "more_problems.2sa"}) {
        check(fixtures + name, fixtures + name);
    }
    for (const std::string& bytes : limit_fixtures()) {
        const File file(bytes);
        check(file.path, file.path);
    }
    check("/nonexistent/x.2sa", "/nonexistent/x.2sa");
    for (const std::string& m : met) {
        bool known = false;
        for (const std::string& text : in_code) {
            known = known || std::regex_match(m, pattern_of(text));
        }
        EXPECT_TRUE(known) << "not in the table: " << m;
    }
    for (const std::string& text : in_code) {
        const std::regex re = pattern_of(text);
        bool hit = false;
        for (const std::string& m : met) {
            hit = hit || std::regex_match(m, re);
        }
        EXPECT_TRUE(hit) << "no fixture meets: " << text;
    }
}

// ---- Typed symbols ---------------------------------------------------------------

// A symbol typed with a character of its own is read as that symbol by --word and the
// batch, alike; where --word cannot be offered, 2sa says which symbol has no character.
TEST(Typed, ASymbolIsTypedWithTheCharacterItsDeclarationGives) {
    const File file("automaton w\nsymbols a b\nsymbols hash = \"\\#\" typed \"#\"\n"
                    "set letters = a b hash\nalphabet letters\nstate start\n"
                    "  always -> IP right, go s\nstate s\n  IP hash -> output \"at %s\" hash, OK\n"
                    "  IP End_input -> KO\n  always -> IP right, go s\n");
    const test::Outcome typed = two_sa(file.path, {"--word", "ab#ba"});
    expect_same(typed, two_sa(file.path, {"--input", "a b \\# b a"}), "ab#ba");
    EXPECT_EQ(typed.status, 0);
    const std::string words = testing::TempDir() + "typed_words.txt";
    std::FILE* f = std::fopen(words.c_str(), "w");
    std::fputs("b#\n# a comment\nab\n", f);
    std::fclose(f);
    const test::Outcome batch = two_sa(file.path, {"--batch", words, "--tsv"});
    EXPECT_EQ(batch.out, "line\tinput\tresult\trows\tdetail\n"
                         "1\tb#\taccepted\t4\tat \\\\#\n"
                         "3\tab\trejected\t5\t\n");
    EXPECT_EQ(two_sa(file.path, {"--word", "a~"}).err,
              "2sa: --word: unexpected character '~' at column 2\n");
    EXPECT_NE(two_sa(file.path, {"--help"}).out.find("such as \"ab#\"\n"), std::string::npos);

    // A check names its words as they are typed.
    std::string rejecting = test::read_file(file.path);
    rejecting.replace(rejecting.find("hash, OK"), 8, "hash, KO");
    const File reference(rejecting);
    const test::Outcome check =
        two_sa(file.path, {"--against", reference.path, "--up-to", "2", "--brief"});
    EXPECT_EQ(check.out, file.path + ": disagrees on 6 of 13 words, first on \"#\": accepted: at "
                                     "\\#; the reference: rejected (at \\#)\n");
    EXPECT_EQ(check.status, 1);

    // With a symbol typed #, a comment on an input line may have been meant as it.
    const Checked cut = checked(test::read_file(file.path) + "input a b # the hash\n");
    EXPECT_EQ(cut.err, "F:12:11: error: '#' begins a comment, which cuts the line before the "
                       "symbol '\\#': a symbol is written by its name\n"
                       "input a b # the hash\n"
                       "          ^\n");
    EXPECT_EQ(cut.status, 65);

    const File no_alphabet("automaton t\nsymbols a\nstate s\n  always -> OK\n");
    struct Case {
        std::string path, err;
    };
    const Case refused[] = {
        {assignment_file,
         "2sa: --word is not offered: the symbol ':=' of the alphabet is not one character; to "
         "type it with one, declare it NAME = \"TEXT\" typed \"C\"; --input takes its symbols' "
         "texts\n"},
        {no_alphabet.path, "2sa: --word is not offered: the file has no alphabet line, which says "
                           "what a word is written with; --input takes its symbols' texts\n"},
    };
    for (const Case& c : refused) {
        const test::Outcome got = two_sa(c.path, {"--word", "XY"});
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.status, 64);
        EXPECT_EQ(got.out, "");
    }
}

// ---- The command line -----------------------------------------------------------

TEST(TwoSa, CommandLine) {
    struct Case {
        Args args;
        int status;
        std::string out_start;
    };
    const Case cases[] = {
        {{}, 64, ""},
        {{"--version"}, 0, "2sa 1.0.0\n"},
        {{"--help"}, 0, "usage: 2sa FILE [OPTION]...\n"},
        {{"--check", anbncn_file}, 0, ""},
        {{"--check"}, 64, ""},
        {{"--input", "a"}, 64, ""},
        {{anbncn_file, "--help"}, 0, "usage: 2sa [OPTION]...\n"},
        {{anbncn_file, "--word", "abd"}, 64, ""},
        {{assignment_file, "--word", "XY"}, 64, ""},
    };
    for (const Case& c : cases) {
        const test::Outcome got = test::run_program(TWO_SA, c.args);
        EXPECT_EQ(got.status, c.status) << joined(c.args);
        EXPECT_EQ(got.out.substr(0, c.out_start.size()), c.out_start) << joined(c.args);
    }
    EXPECT_EQ(test::run_program(TWO_SA, {anbncn_file, "--word", "abd"}).err,
              "2sa: --word: unexpected character 'd' at column 3\n");
}

} // namespace

// The engine run by small rule programs, each run compared whole in a child process.
#include "run_child.h"
#include "stack_aut.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using namespace stack_aut;

namespace {

// ---- A rule program whose states do what the test in hand tells them ----

const char a_text[] = "a";
const char b_text[] = "b";
const char c_text[] = "c";
const char twin_text[] = "a"; // same text as a, another symbol
const Symbol a = a_text;
const Symbol b = b_text;
const Symbol c = c_text;
const Symbol a_twin = twin_text;

using Rule = void (*)();
void nothing() {}
// The rule pointers start at nothing, so a state whose rule a test leaves alone changes nothing
// and its step ends the run with "no Rule found". Tests assign them inside the forked child, so
// the parent's copies keep this value and no test inherits the rules of another.
Rule rule_1 = nothing;
Rule rule_2 = nothing;
Rule rule_3 = nothing;
Rule rule_stray = nothing;
// The engine tells states apart by function address, so the states themselves stay fixed and
// forward to a pointer that can be set at run time.
void s1() { rule_1(); }
void s2() { rule_2(); }
void s3() { rule_3(); }
void stray() { rule_stray(); } // not in the state table

// user is the value a rule sets, c_user the value seen at the last consultation. Both start at 0
// in each child, because only children write to them.
int user;
int c_user;
int calls; // lets a rule tell its first step from later ones

} // namespace

// A state is printed by its place in this table, counted from 1: s1 as 1, s2 as 2, s3 as 3. The
// null entry ends the table. Reordering the entries would change the control column of the
// expected rows.
const State stack_aut::state[] = {s1, s2, s3, nullptr};

// Reports a change once: it compares, then brings c_user up to date, so a second call without a
// new assignment returns 0. With user set to 7 the first call returns 1 and the next one 0.
int stack_aut::user_state_has_changed() {
    const int changed = user != c_user ? 1 : 0;
    c_user = user;
    return changed;
}

// Writes straight to standard output, so the text lands inside the row being printed. The value 0
// prints nothing, which is why most expected rows have an empty user state.
void stack_aut::print_user_state() {
    if (user != 0) {
        std::printf("u%d", user);
    }
}

namespace {

// Initialisation has to come first, since adding a symbol before it is a fatal error. The lists
// are added in order, so the last symbol of the stack list ends up on top.
void load(std::initializer_list<Symbol> input, std::initializer_list<Symbol> stack) {
    init_stack_automaton();
    for (Symbol s : input) {
        add_to_input(s);
    }
    for (Symbol s : stack) {
        add_to_stack(s);
    }
}

// Takes add_to_input or add_to_stack, to bring the tape or the stack right up to its capacity.
void add_many(void (*add)(Symbol), Symbol s, int count) {
    for (int i = 0; i < count; ++i) {
        add(s);
    }
}

// A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

// Builds the expected text of one trace row. Row 0 is the configuration before the first step, row
// n the one after step n. The parts go in unchanged, so callers must supply the spacing: a stack
// starts with a space and an input ends with one.
std::string row(int n, const std::string& control, const std::string& user_state,
                const std::string& stack, const std::string& input,
                const std::string& output = "") {
    return "$t_{" + std::to_string(n) + "}$ &" + control + " &$" + user_state + "$ &$" + stack +
           "$ &$" + input + "$ &" + output + " \\\\\n";
}

// The configuration most tests start from: input a b c, one symbol b preloaded.
void standard() { load({a, b, c}, {b}); }
// The {\SP} mark follows the symbol the stack head is on, here the top symbol b.
const std::string std_stack = " Z_0 b{\\SP}";
// The {\IP} mark precedes the symbol to be read next. The dots at both ends stand where a tape
// with a bare stack shows \cent and \$.
const std::string std_input = "... {\\IP}a b c ... ";

std::string fatal_err(const std::string& message) { return "Compiler error: " + message + "\n"; }

// Uses the EXPECT forms, so a wrong trace does not hide a wrong message or status in the same
// failure report.
void expect(const test::Outcome& got, const std::string& out, const std::string& err, int status) {
    EXPECT_EQ(got.out, out);
    EXPECT_EQ(got.err, err);
    EXPECT_EQ(got.status, status);
}

// ---- Loading -------------------------------------------------------------

TEST(Loading, BareStackKeepsBothInputMarkers) {
    // The single end_sub() empties the control stack, which ends the run normally after one step.
    // The engine then returns, and status 0 comes from run_function.
    auto got = test::run_function([] {
        load({a, b}, {});
        rule_1 = [] { end_sub(); };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", " Z_0{\\SP}", "{\\IP}\\cent a b \\$ ") +
               row(1, "", "", " Z_0{\\SP}", "{\\IP}\\cent a b \\$ "),
           "", 0);
}

// One preloaded stack symbol is enough to have the run start without \cent and \$, with the input
// head on the first real symbol.
TEST(Loading, PreloadedStackStripsBothInputMarkers) {
    auto got = test::run_function([] {
        load({a, b}, {c});
        rule_1 = [] { end_sub(); };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", " Z_0 c{\\SP}", "... {\\IP}a b ... ") +
               row(1, "", "", " Z_0 c{\\SP}", "... {\\IP}a b ... "),
           "", 0);
}

// With the markers stripped and no symbols there is nothing to put the {\IP} mark in front of, so
// the input column holds just the two runs of dots.
TEST(Loading, PreloadedStackWithoutInputGivesAnEmptyTape) {
    auto got = test::run_function([] {
        load({}, {c});
        rule_1 = [] { end_sub(); };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", " Z_0 c{\\SP}", "... ... ") + row(1, "", "", " Z_0 c{\\SP}", "... ... "),
           "", 0);
}

TEST(Loading, NinetyEightInputSymbolsFillTheTapeWithTheEndMarker) {
    auto got = test::run_function([] {
        init_stack_automaton();
        // \cent, 98 symbols and \$ make 100 cells, exactly the capacity of the tape.
        add_many(add_to_input, a, 98);
        rule_1 = [] { end_sub(); };
        start_stack_automaton(s1);
    });
    const std::string tape = "{\\IP}\\cent " + repeat("a ", 98) + "\\$ ";
    expect(got, row(0, "1", "", " Z_0{\\SP}", tape) + row(1, "", "", " Z_0{\\SP}", tape), "", 0);
}

TEST(Loading, NinetyNineInputSymbolsLeaveNoRoomForTheEndMarker) {
    auto got = test::run_function([] {
        init_stack_automaton();
        // \cent and 99 symbols already fill the 100 cells, so it is the start of the run that
        // fails, when it adds \$. The expected row shows control state 2, so the initial state has
        // been taken over by then.
        add_many(add_to_input, a, 99);
        start_stack_automaton(s2);
    });
    expect(got, row(0, "2", "", " Z_0{\\SP}", "{\\IP}\\cent " + repeat("a ", 99) + "... "),
           fatal_err("input buffer overflow while adding \\$"), 2);
}

TEST(Loading, TheHundredthInputSymbolIsRefused) {
    auto got = test::run_function([] {
        init_stack_automaton();
        // \cent and 99 symbols fill the tape, so the next add fails while loading. No start has
        // set a state yet, and the control column shows 1, the first state of the table.
        add_many(add_to_input, a, 99);
        add_to_input(b);
    });
    expect(got, row(0, "1", "", " Z_0{\\SP}", "{\\IP}\\cent " + repeat("a ", 99) + "... "),
           fatal_err("input buffer overflow while adding b"), 2);
}

TEST(Loading, NineHundredNinetyNineStackSymbolsFit) {
    auto got = test::run_function([] {
        init_stack_automaton();
        // Z_0 and 999 symbols make 1000 cells, exactly the capacity of the stack.
        add_many(add_to_stack, c, 999);
        rule_1 = [] {
            SP_left();
            end_sub();
        };
        start_stack_automaton(s1);
    });
    // Row 1 has the head one symbol lower, so the expected text moves the mark in front of the
    // last " c", which is two characters long.
    const std::string full = " Z_0" + repeat(" c", 999);
    expect(got,
           row(0, "1", "", full + "{\\SP}", "... ... ") +
               row(1, "", "", full.substr(0, full.size() - 2) + "{\\SP} c", "... ... "),
           "", 0);
}

TEST(Loading, TheThousandthStackSymbolIsRefused) {
    auto got = test::run_function([] {
        init_stack_automaton();
        // The row still shows \cent although the stack is already loaded: the markers are on the
        // tape during loading and are gone once a run with a preloaded stack has started.
        add_many(add_to_stack, c, 999);
        add_to_stack(b);
    });
    expect(got, row(0, "1", "", " Z_0" + repeat(" c", 999) + "{\\SP}", "{\\IP}\\cent ... "),
           fatal_err("stack overflow while adding b"), 2);
}

TEST(Loading, NothingWorksBeforeInitialisation) {
    // The third case asks for s2, yet the expected control column is 1 as in the others: the check
    // for initialisation comes before the initial state is taken over.
    const Rule cases[] = {
        [] { add_to_input(a); },
        [] { add_to_stack(a); },
        [] { start_stack_automaton(s2); },
    };
    for (Rule body : cases) {
        expect(test::run_function(body), row(0, "1", "", "", "... ... "),
               fatal_err("2SA not initialized"), 2);
    }
}

TEST(Loading, IsClosedOnceTheRunHasStarted) {
    struct Case {
        Rule rule;
        const char* message;
    };
    const Case cases[] = {
        {[] { add_to_input(a); }, "non-initial add_to_input(\"a\")"},
        {[] { add_to_stack(b); }, "non-initial add_to_stack(\"b\")"},
    };
    for (const Case& each : cases) {
        // run_function takes a plain function pointer, so its lambda cannot capture. A static
        // variable can be used without a capture, and the fork gives the child its current value.
        static Rule chosen; // the parent keeps the rule program pristine
        chosen = each.rule;
        expect(test::run_function([] {
                   standard();
                   rule_1 = chosen;
                   start_stack_automaton(s1);
               }),
               row(0, "1", "", std_stack, std_input) + row(1, "1", "", std_stack, std_input),
               fatal_err(each.message), 2);
    }
}

TEST(Loading, ANonInitialAddOnAFullTapeReportsTheLateCall) {
    auto got = test::run_function([] {
        init_stack_automaton();
        // The tape is full here, \cent + 98 + \$ = 100 cells, so the late add breaks two rules at
        // once. The expected message shows that the check for a running automaton comes before the
        // one for space.
        add_many(add_to_input, a, 98);
        rule_1 = [] { add_to_input(b); };
        start_stack_automaton(s1);
    });
    const std::string tape = "{\\IP}\\cent " + repeat("a ", 98) + "\\$ ";
    expect(got, row(0, "1", "", " Z_0{\\SP}", tape) + row(1, "1", "", " Z_0{\\SP}", tape),
           fatal_err("non-initial add_to_input(\"b\")"), 2);
}

// ---- The four ends of a run -----------------------------------------------

TEST(Ends, NormalEndAfterASubroutine) {
    // call_sub(s3, s2) enters s3 and leaves s2 below it as the state to return to, printed as
    // "2,3" with the running state last. The first end_sub() uncovers s2, the second empties the
    // control stack. The text "returned" proves that a normal end gives control back to the
    // caller.
    auto got = test::run_function([] {
        standard();
        rule_1 = [] { call_sub(s3, s2); };
        rule_3 = [] { end_sub(); };
        rule_2 = [] { end_sub(); };
        start_stack_automaton(s1);
        std::printf("returned\n");
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "2,3", "", std_stack, std_input) +
               row(2, "2", "", std_stack, std_input) + row(3, "", "", std_stack, std_input) +
               "returned\n",
           "", 0);
}

TEST(Ends, OkEndsAtOnceWithStatusZero) {
    // "returned" is absent from the expected output: reaching OK ends the process inside
    // start_stack_automaton, with status 0.
    auto got = test::run_function([] {
        standard();
        rule_1 = [] { go_to(OK); };
        start_stack_automaton(s1);
        std::printf("returned\n");
    });
    expect(got, row(0, "1", "", std_stack, std_input) + row(1, "OK", "", std_stack, std_input), "",
           0);
}

TEST(Ends, KoPrintsTheHeldBackOutputInItsErrorRow) {
    // The output set in the step that goes to KO is kept out of row 2, whose last column stays
    // empty, and appears in the error row below it. The operand is put in place of %s inside
    // \ensuremath{}.
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            IP_right();
            go_to(s2);
        };
        rule_2 = [] {
            output("symbol %s missing", ":=");
            go_to(KO);
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) +
               row(1, "2", "", std_stack, "... a {\\IP}b c ... ") +
               row(2, "KO", "", std_stack, "... a {\\IP}b c ... ") +
               "\\multicolumn{5}{l}{Error in input: symbol \\ensuremath{:=} missing}\\\\\n",
           "Incorrect input\n", 1);
}

TEST(Ends, KoInASubroutineShowsBelowTheReturnState) {
    // go_to() replaces just the running state. The return state 2 stays below it, hence "2,KO".
    auto got = test::run_function([] {
        standard();
        rule_1 = [] { call_sub(s3, s2); };
        rule_3 = [] {
            output("identifier missing", nullptr);
            go_to(KO);
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "2,3", "", std_stack, std_input) +
               row(2, "2,KO", "", std_stack, std_input) +
               "\\multicolumn{5}{l}{Error in input: identifier missing}\\\\\n",
           "Incorrect input\n", 1);
}

TEST(Ends, KoWithoutOutputLeavesTheMessageEmpty) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] { go_to(KO); };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "KO", "", std_stack, std_input) +
               "\\multicolumn{5}{l}{Error in input: }\\\\\n",
           "Incorrect input\n", 1);
}

TEST(Ends, AStepThatChangesNothingFindsNoRule) {
    // rule_1 is still nothing, so the step leaves the configuration as it was. Its row is printed
    // all the same, before the message.
    auto got = test::run_function([] {
        standard();
        start_stack_automaton(s1);
    });
    expect(got, row(0, "1", "", std_stack, std_input) + row(1, "1", "", std_stack, std_input),
           fatal_err("no Rule found"), 2);
}

TEST(Ends, AnEmptyInitialStateFindsNoRule) {
    // The expected trace is the one a start at s1 with an idle rule gives: the control column
    // reads 1, not empty.
    auto got = test::run_function([] {
        standard();
        start_stack_automaton(nullptr);
    });
    expect(got, row(0, "1", "", std_stack, std_input) + row(1, "1", "", std_stack, std_input),
           fatal_err("no Rule found"), 2);
}

TEST(Ends, ASecondRunIsRefusedWithoutTouchingTheControlStack) {
    // The step count goes on from the first run, so the refusal is reported under row 2. It comes
    // from adding \$ again, and the control column is still empty, which shows that s1 had not
    // been put on the control stack.
    auto got = test::run_function([] {
        standard();
        rule_1 = [] { end_sub(); };
        start_stack_automaton(s1);
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "", "", std_stack, std_input) +
               row(2, "", "", std_stack, std_input),
           fatal_err("non-initial add_to_input(\"\\$\")"), 2);
}

// With both streams in one file, as `2>&1` makes them, the message comes last.
TEST(Ends, MessagesFollowTheRowsOnASharedStream) {
    struct Case {
        Rule body;
        std::string both;
        int status;
    };
    const Case cases[] = {
        {[] {
             standard();
             start_stack_automaton(s1);
         },
         row(0, "1", "", std_stack, std_input) + row(1, "1", "", std_stack, std_input) +
             fatal_err("no Rule found"),
         2},
        {[] {
             standard();
             rule_1 = [] {
                 output("identifier missing", nullptr);
                 go_to(KO);
             };
             start_stack_automaton(s1);
         },
         row(0, "1", "", std_stack, std_input) + row(1, "KO", "", std_stack, std_input) +
             "\\multicolumn{5}{l}{Error in input: identifier missing}\\\\\nIncorrect input\n",
         1},
    };
    // The child's standard output is a file here, which stdio buffers fully, while standard error
    // is not buffered. The order holds only if the rows are flushed before the message is written.
    // Everything arrives in err, so out must be empty.
    for (const Case& each : cases) {
        expect(test::run_function(each.body, test::Stdout::into_stderr), "", each.both,
               each.status);
    }
}

TEST(Ends, ATraceThatCannotBeWrittenIsAFailure) {
    struct Case {
        Rule body;
        test::Stdout where;
        const char* err;
    };
    // The cases cover a normal end, OK, KO and a fatal error. Each would otherwise give status 0,
    // 0, 1 or 2, and the failed write turns all of them into 3. A message the run has of its own
    // still comes first. Writing to /dev/full fails with "No space left on device", writing to a
    // closed descriptor with "Bad file descriptor".
    const Case cases[] = {
        {[] {
             standard();
             rule_1 = [] { end_sub(); };
             start_stack_automaton(s1);
         },
         test::Stdout::dev_full, "write error: No space left on device\n"},
        {[] {
             standard();
             rule_1 = [] { end_sub(); };
             start_stack_automaton(s1);
         },
         test::Stdout::closed, "write error: Bad file descriptor\n"},
        {[] {
             standard();
             rule_1 = [] { go_to(OK); };
             start_stack_automaton(s1);
         },
         test::Stdout::dev_full, "write error: No space left on device\n"},
        {[] {
             standard();
             rule_1 = [] {
                 output("undeclared identifier", nullptr);
                 go_to(KO);
             };
             start_stack_automaton(s1);
         },
         test::Stdout::dev_full, "Incorrect input\nwrite error: No space left on device\n"},
        {[] {
             standard();
             start_stack_automaton(s1);
         },
         test::Stdout::closed, "Compiler error: no Rule found\nwrite error: Bad file descriptor\n"},
    };
    for (const Case& each : cases) {
        expect(test::run_function(each.body, each.where), "", each.err, 3);
    }
}

// ---- Control state -------------------------------------------------------

TEST(Control, GoingToTheCurrentStateIsNoChange) {
    // A go_to() to the running state alone does not count as a step, so the run ends just as with
    // a rule that does nothing.
    auto got = test::run_function([] {
        standard();
        rule_1 = [] { go_to(s1); };
        start_stack_automaton(s1);
    });
    expect(got, row(0, "1", "", std_stack, std_input) + row(1, "1", "", std_stack, std_input),
           fatal_err("no Rule found"), 2);
}

TEST(Control, GoingToTheCurrentStateStillAllowsARealChange) {
    auto got = test::run_function([] {
        standard();
        // The first go_to() names the running state and so does not use up the one control change
        // a step may make. The second is then the first real change.
        rule_1 = [] {
            go_to(s1);
            go_to(s2);
        };
        rule_2 = [] { end_sub(); };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "2", "", std_stack, std_input) +
               row(2, "", "", std_stack, std_input),
           "", 0);
}

TEST(Control, TwoChangesInOneStepAreRefusedAfterTheFirst) {
    struct Case {
        Rule rule;
        const char* control_after_first;
    };
    // The three control operations share one change per step. The column shows what the first of
    // each pair did, so the second must be refused before it touches the control stack: end_sub()
    // then go_to(s2) leaves it empty, not at 2.
    const Case cases[] = {
        {[] {
             go_to(s2);
             go_to(s3);
         },
         "2"},
        {[] {
             go_to(s2);
             end_sub();
         },
         "2"},
        {[] {
             go_to(s2);
             call_sub(s3, s1);
         },
         "2"},
        {[] {
             end_sub();
             go_to(s2);
         },
         ""},
        {[] {
             end_sub();
             end_sub();
         },
         ""},
        {[] {
             call_sub(s3, s2);
             end_sub();
         },
         "2,3"},
    };
    for (const Case& each : cases) {
        static Rule chosen;
        chosen = each.rule;
        expect(test::run_function([] {
                   standard();
                   rule_1 = chosen;
                   start_stack_automaton(s1);
               }),
               row(0, "1", "", std_stack, std_input) +
                   row(1, each.control_after_first, "", std_stack, std_input),
               fatal_err("multiple control state change"), 2);
    }
}

TEST(Control, OneLevelOfSubroutineIsTheLimit) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] { call_sub(s2, s3); };
        // s2 already runs as a subroutine above s3. The second call_sub() first puts its return
        // state s1 in place of s2, giving "3,1", and is refused when s3 would have to go on top.
        // The pending output is still shown, as this ends in a fatal error and not in KO.
        rule_2 = [] {
            output("pending", nullptr);
            call_sub(s3, s1);
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "3,2", "", std_stack, std_input) +
               row(2, "3,1", "", std_stack, std_input, "pending"),
           fatal_err("static call depth exceeded"), 2);
}

TEST(Control, AStateOutsideTheTableIsNumberedMinusOne) {
    auto got = test::run_function([] {
        standard();
        // The table matters for the printed number alone: stray is shown as -1, yet it runs, and
        // its go_to(s3) keeps the return state 2 below.
        rule_1 = [] { call_sub(stray, s2); };
        rule_stray = [] { go_to(s3); };
        rule_3 = [] { end_sub(); };
        rule_2 = [] { end_sub(); };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "2,-1", "", std_stack, std_input) +
               row(2, "2,3", "", std_stack, std_input) + row(3, "2", "", std_stack, std_input) +
               row(4, "", "", std_stack, std_input),
           "", 0);
}

// ---- User state and output -----------------------------------------------

TEST(UserState, IsConsultedOnlyInStepsWithNoOtherChange) {
    auto got = test::run_function([] {
        standard();
        // Step 1 changes the control state, so user_state_has_changed() is not asked, though the
        // row already prints u1. In step 2 the idle s2 changes nothing else, the function is asked
        // and reports the change from step 1, so the run goes on. In step 3 it reports none, and
        // the run stops.
        rule_1 = [] {
            user = 1;
            go_to(s2);
        };
        start_stack_automaton(s1); // s2 does nothing
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "2", "u1", std_stack, std_input) +
               row(2, "2", "u1", std_stack, std_input) + row(3, "2", "u1", std_stack, std_input),
           fatal_err("no Rule found"), 2);
}

TEST(UserState, AChangeAloneIsAStep) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            // The same rule runs in both steps, as the control state stays 1. Without the counter
            // the second step would set 7 again, which is no change.
            if (++calls == 1) {
                user = 7;
            } else {
                end_sub();
            }
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "1", "u7", std_stack, std_input) +
               row(2, "", "u7", std_stack, std_input),
           "", 0);
}

TEST(Output, AnOutputAloneIsAStepAndTheLastOneSetIsPrinted) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            if (++calls == 1) {
                // The second output() of the step replaces the first, so "first" is never printed.
                // It also lets the run go on, being the only thing that happened in step 1.
                output("first", nullptr);
                output("LOAD %s", a);
            } else {
                output("STO %s", b);
                end_sub();
            }
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) +
               row(1, "1", "", std_stack, std_input, "LOAD \\ensuremath{a}") +
               row(2, "", "", std_stack, std_input, "STO \\ensuremath{b}"),
           "", 0);
}

TEST(Output, AFormatIsDataNeverAPrintfFormat) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            // Only the first %s is replaced by the operand. The other conversions, the second %s
            // among them, must come out as they stand, which they would not if the text were
            // handed to printf as a format.
            output("100%d %n %s and %s", a);
            end_sub();
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) +
               row(1, "", "", std_stack, std_input, "100%d %n \\ensuremath{a} and %s"),
           "", 0);
}

TEST(Output, AnOperandTooLongForTheWrapperIsCut) {
    // Static, so that the lambda can use them without a capture. With 242 characters the wrapped
    // operand is 12 + 242 + 1 = 255 characters long, counting \ensuremath{ and the closing brace.
    // Of the 300 characters, 242 are kept and the brace still closes.
    static const std::string fits(242, 'x');
    static const std::string too_long(300, 'y');
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            // calls is raised here and read again below: step 1 prints the operand that fits and
            // ends on the output alone, step 2 prints the cut one and ends the run.
            output("[%s]", ++calls == 1 ? fits.c_str() : too_long.c_str());
            if (calls == 2) {
                end_sub();
            }
        };
        start_stack_automaton(s1);
    });
    expect(
        got,
        row(0, "1", "", std_stack, std_input) +
            row(1, "1", "", std_stack, std_input, "[\\ensuremath{" + fits + "}]") +
            row(2, "", "", std_stack, std_input, "[\\ensuremath{" + std::string(242, 'y') + "}]"),
        "", 0);
}

TEST(Output, AFatalRowShowsTheOutputOfItsStep) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            // The first IP_right() has taken effect by the time the second is refused, so the row
            // shows the head on b together with the output set before both.
            output("x %s", c);
            IP_right();
            IP_right();
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) +
               row(1, "1", "", std_stack, "... a {\\IP}b c ... ", "x \\ensuremath{c}"),
           fatal_err("multiple IP_right()"), 2);
}

// ---- Heads and stack rewriting -------------------------------------------

TEST(Symbols, AreComparedByIdentityNotByText) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            // The head is on a, and a_twin has the same text at another address. A comparison by
            // text would take this branch and show state 2 in row 1, where 3 is expected.
            if (IP_at(a_twin) != 0) {
                go_to(s2);
            } else if (IP_at(a) != 0 && SP_at(b) != 0) {
                go_to(s3);
            }
        };
        rule_3 = [] { end_sub(); };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "3", "", std_stack, std_input) +
               row(2, "", "", std_stack, std_input),
           "", 0);
}

// A broken rule and the last row before its message, after the run's row 0.
struct Breach {
    // Also becomes part of the test's name, so it must be unique in the table and keep to letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    Rule setup;          // loads the configuration
    Rule first, second;  // the rules of s1 and s2; s2 is reached by go_to
    std::string rows;    // the rows after row 0
    std::string message; // after "Compiler error: "
};

// Names the case in the test list instead of dumping its bytes.
void PrintTo(const Breach& each, std::ostream* os) { *os << each.name; }

class HeadMoves : public testing::TestWithParam<Breach> {};

// Moving a head and changing the state fit in one step, because the limit of one holds for each
// kind of action. The breach itself then happens in step 2, from a configuration the setup could
// not load directly.
void right_to_s2() {
    IP_right();
    go_to(s2);
}
void sp_left_to_s2() {
    SP_left();
    go_to(s2);
}
// With a single input symbol one IP_right() is enough to stand past the end. The three stack
// symbols leave room to move SP both ways without meeting Z_0 or the top.
void preload_three() { load({a}, {a, b, c}); }
void bare_three() { load({a, b, c}, {}); }
// Z_0 and 998 symbols take 999 of the 1000 cells, so exactly one more symbol fits.
void nearly_full() {
    init_stack_automaton();
    add_many(add_to_stack, c, 998);
}

// The row of the configuration each setup loads.
std::string row_0_of(Rule setup) {
    // Setups are recognised by their address. A new one needs a branch of its own here, or its
    // breaches are compared with the row of standard.
    if (setup == preload_three) {
        return row(0, "1", "", " Z_0 a b c{\\SP}", "... {\\IP}a ... ");
    }
    if (setup == bare_three) {
        return row(0, "1", "", " Z_0{\\SP}", "{\\IP}\\cent a b c \\$ ");
    }
    if (setup == nearly_full) {
        return row(0, "1", "", " Z_0" + repeat(" c", 998) + "{\\SP}", "... ... ");
    }
    return row(0, "1", "", std_stack, std_input);
}

TEST_P(HeadMoves, StopTheRunWithTheirMessage) {
    // The lambda cannot capture, so it reaches the parameter through this static pointer. It stays
    // valid in the child, which has a copy of the parent's memory.
    static const Breach* breach_in_hand;
    const Breach& breach = GetParam();
    breach_in_hand = &breach;
    auto got = test::run_function([] {
        breach_in_hand->setup();
        rule_1 = breach_in_hand->first;
        rule_2 = breach_in_hand->second;
        start_stack_automaton(s1);
    });
    EXPECT_EQ(got.out, row_0_of(breach.setup) + breach.rows);
    EXPECT_EQ(got.err, fatal_err(breach.message));
    EXPECT_EQ(got.status, 2);
}

// The rows are computed when the program starts, from std_stack and std_input. Those are defined
// above in the same file and so are initialised earlier; moved above them, the table would read
// strings not yet constructed.
const Breach breaches[] = {
    {"IpRightTwice", standard,
     [] {
         IP_right();
         IP_right();
     },
     nothing, row(1, "1", "", std_stack, "... a {\\IP}b c ... "), "multiple IP_right()"},
    {"IpLeftTwiceFromOneHitsTheStartFirst", standard, right_to_s2,
     [] {
         // Step 1 put the head on b, so the first move reaches a. The second is both one too many
         // and off the tape, and the expected message shows that the bound is checked first.
         IP_left();
         IP_left();
     },
     row(1, "2", "", std_stack, "... a {\\IP}b c ... ") +
         row(2, "2", "", std_stack, "... {\\IP}a b c ... "),
     "moving IP beyond start of input"},
    {"IpLeftTwiceFromTwo", standard,
     [] {
         // Step 1 moves to b and stays in s1, step 2 moves to c and goes to s2.
         if (++calls == 2) {
             go_to(s2);
         }
         IP_right();
     },
     [] {
         // From c the first move reaches b, and a second would still be on the tape. With the
         // bound out of the way, the limit of one move per step is what stops it.
         IP_left();
         IP_left();
     },
     row(1, "1", "", std_stack, "... a {\\IP}b c ... ") +
         row(2, "2", "", std_stack, "... a b {\\IP}c ... ") +
         row(3, "2", "", std_stack, "... a {\\IP}b c ... "),
     "multiple IP_left()"},
    {"IpLeftAtTheStart", standard, [] { IP_left(); }, nothing,
     row(1, "1", "", std_stack, std_input), "moving IP beyond start of input"},
    {"IpAtPastTheEnd", preload_three, right_to_s2, [] { (void)IP_at(a); },
     row(1, "2", "", " Z_0 a b c{\\SP}", "... a ... ") +
         row(2, "2", "", " Z_0 a b c{\\SP}", "... a ... "),
     "examining input beyond its end"},
    {"IpRightPastTheEnd", preload_three, right_to_s2, [] { IP_right(); },
     row(1, "2", "", " Z_0 a b c{\\SP}", "... a ... ") +
         row(2, "2", "", " Z_0 a b c{\\SP}", "... a ... "),
     "moving IP beyond end of input"},
    {"SpLeftTwiceFromTwoCountsBeforeTheBound", standard,
     [] {
         // The first move puts SP on Z_0. The second breaks both rules as well, but for the stack
         // the count is checked before the bound, the other way round from IP.
         SP_left();
         SP_left();
     },
     nothing, row(1, "1", "", " Z_0{\\SP} b", std_input), "multiple stack action"},
    {"SpLeftOnTheBottom", standard, sp_left_to_s2, [] { SP_left(); },
     row(1, "2", "", " Z_0{\\SP} b", std_input) + row(2, "2", "", " Z_0{\\SP} b", std_input),
     "attempt to pop Z_0"},
    {"SpRightAtTheTop", standard, [] { SP_right(); }, nothing,
     row(1, "1", "", std_stack, std_input), "moving SP beyond top of Stack"},
    {"SpRightTwice", preload_three, sp_left_to_s2,
     [] {
         // Moves to either side draw on the same single stack action, so a step cannot undo its
         // own SP_left(). Row 2 shows the head on a, where the first move left it.
         SP_left();
         SP_right();
     },
     row(1, "2", "", " Z_0 a b{\\SP} c", "... {\\IP}a ... ") +
         row(2, "2", "", " Z_0 a{\\SP} b c", "... {\\IP}a ... "),
     "multiple stack action"},
    {"ReplaceAfterSpLeft", standard,
     [] {
         // After this move SP is below the top, so replace() would also fail for its position. The
         // limit of one stack action is checked first.
         SP_left();
         replace(nullptr, string1(c));
     },
     nothing, row(1, "1", "", " Z_0{\\SP} b", std_input), "multipl stack action"},
    {"SpLeftAfterReplace", standard,
     [] {
         // With a null symbol nothing is taken off, so c is pushed on b. That push is the stack
         // action of the step.
         replace(nullptr, string1(c));
         SP_left();
     },
     nothing, row(1, "1", "", " Z_0 b c{\\SP}", std_input), "multiple stack action"},
    {"ReplaceBelowTheTopEvenToPush", standard, sp_left_to_s2, [] { replace(nullptr, string1(c)); },
     row(1, "2", "", " Z_0{\\SP} b", std_input) + row(2, "2", "", " Z_0{\\SP} b", std_input),
     "replace() not at TOS"},
    {"ReplaceTheBottomNamingAnotherSymbol", bare_three, [] { replace(b, string1(c)); }, nothing,
     row(1, "1", "", " Z_0{\\SP}", "{\\IP}\\cent a b c \\$ "), "attempt to replace Z_0"},
    {"PopTheBottom", bare_three, [] { replace(Bottom_of_stack, nullptr); }, nothing,
     row(1, "1", "", " Z_0{\\SP}", "{\\IP}\\cent a b c \\$ "), "attempt to replace Z_0"},
    {"ReplaceASymbolNotOnTop", standard, [] { replace(a, nullptr); }, nothing,
     row(1, "1", "", std_stack, std_input), "symbol a not on TOS in replace()"},
    {"PushPastTheCapacityKeepsWhatFitted", nearly_full, [] { replace(nullptr, string2(a, b)); },
     nothing, row(1, "1", "", " Z_0" + repeat(" c", 998) + " a{\\SP}", "... ... "),
     "stack overflow while pushing b"},
    {"IpRightTwiceFromTheLastSymbolHitsTheEndFirst", preload_three,
     [] {
         // The first move passes the only input symbol. The second is off the tape and one too
         // many, and the bound is reported, as at the other end of the tape.
         IP_right();
         IP_right();
     },
     nothing, row(1, "1", "", " Z_0 a b c{\\SP}", "... a ... "), "moving IP beyond end of input"},
    {"SpRightTwiceCountsBeforeTheBound", preload_three, sp_left_to_s2,
     [] {
         // SP stands on b below c. The first move reaches the top, the second would leave the
         // stack, yet the count is reported, as it is for SP_left().
         SP_right();
         SP_right();
     },
     row(1, "2", "", " Z_0 a b{\\SP} c", "... {\\IP}a ... ") +
         row(2, "2", "", " Z_0 a b c{\\SP}", "... {\\IP}a ... "),
     "multiple stack action"},
    {"SpLeftAfterAnExchange", standard,
     [] {
         // The stack keeps its height, but its top symbol is another one, and that is enough to
         // use up the action.
         replace(b, string1(c));
         SP_left();
     },
     nothing, row(1, "1", "", " Z_0 c{\\SP}", std_input), "multiple stack action"},
    {"ReplaceAfterAnExchange", standard,
     [] {
         replace(b, string1(c));
         replace(nullptr, string1(a));
     },
     nothing, row(1, "1", "", " Z_0 c{\\SP}", std_input), "multipl stack action"},
    {"ReplacingBySameSymbolIsNoChange", standard, [] { replace(b, string1(b)); }, nothing,
     row(1, "1", "", std_stack, std_input), "no Rule found"},
};

// The generator uses the name of the breach in place of an index, so a failing test can be found
// in the table.
INSTANTIATE_TEST_SUITE_P(Breaches, HeadMoves, testing::ValuesIn(breaches),
                         [](const testing::TestParamInfo<Breach>& p) { return p.param.name; });

// The parameterised tests form a suite called Breaches/HeadMoves, so the plain tests from here on
// are a suite of their own and do not use the fixture class.
TEST(HeadMoves, LookingAtTheStackBeforeInitialisation) {
    // The stack holds not even Z_0 yet, and SP_at() answers with its own bounds message, unlike
    // the loading functions, which report the missing initialisation.
    auto got = test::run_function([] { (void)SP_at(a); });
    expect(got, row(0, "1", "", "", "... ... "), fatal_err("examining the stack beyond its bottom"),
           2);
}

TEST(HeadMoves, ExchangingTheTopSymbolIsAChange) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            // The exchange is the only thing step 1 does and the height stays the same. If only
            // the height were compared, the run would end here with "no Rule found".
            if (++calls == 1) {
                replace(b, string1(c));
            } else {
                end_sub();
            }
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "1", "", " Z_0 c{\\SP}", std_input) +
               row(2, "", "", " Z_0 c{\\SP}", std_input),
           "", 0);
}

TEST(HeadMoves, ARewriteThatRestoresTheStackLeavesTheActionFree) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            // Putting b in place of b leaves the stack as the last row showed it, so it is not
            // counted and SP_left() is still allowed in the same step.
            replace(b, string1(b));
            SP_left();
            go_to(s2);
        };
        rule_2 = [] {
            SP_right();
            end_sub();
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "2", "", " Z_0{\\SP} b", std_input) +
               row(2, "", "", std_stack, std_input),
           "", 0);
}

// A rewrite is measured against the row before, not against the stack as loaded: the
// slot rewritten back to what it held at first has still changed.
TEST(HeadMoves, ARewriteBackToTheLoadedSymbolIsAChange) {
    auto got = test::run_function([] {
        standard();
        rule_1 = [] {
            replace(b, string1(c));
            go_to(s2);
        };
        rule_2 = [] {
            // The last row shows c in this slot, so writing b uses up the action although b was
            // loaded there. SP_left() is then refused, and row 2 looks like row 0 but for the
            // state.
            replace(c, string1(b));
            SP_left();
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", std_stack, std_input) + row(1, "2", "", " Z_0 c{\\SP}", std_input) +
               row(2, "2", "", std_stack, std_input),
           fatal_err("multiple stack action"), 2);
}

TEST(HeadMoves, TheBottomMayGiveWayToASequenceThatRestoresIt) {
    auto got = test::run_function([] {
        load({a}, {});
        rule_1 = [] {
            // Z_0 may be replaced only if the sequence puts it back at the bottom. The first
            // element goes deepest, so the result is Z_0 with c on top.
            replace(Bottom_of_stack, string2(Bottom_of_stack, c));
            go_to(s2);
        };
        rule_2 = [] {
            replace(c, nullptr);
            go_to(s3);
        };
        rule_3 = [] {
            // With c popped, SP is on Z_0. A push with a null symbol does not touch it, so it is
            // allowed there, and it shares the step with a head move and a change of control.
            replace(nullptr, string1(a));
            IP_right();
            end_sub();
        };
        start_stack_automaton(s1);
    });
    expect(got,
           row(0, "1", "", " Z_0{\\SP}", "{\\IP}\\cent a \\$ ") +
               row(1, "2", "", " Z_0 c{\\SP}", "{\\IP}\\cent a \\$ ") +
               row(2, "3", "", " Z_0{\\SP}", "{\\IP}\\cent a \\$ ") +
               row(3, "", "", " Z_0 a{\\SP}", "\\cent {\\IP}a \\$ "),
           "", 0);
}

TEST(SetWalk, VisitsMembersInOrderAndEndsWithNull) {
    const Symbol set[] = {a, b, c, nullptr};
    EXPECT_EQ(_next_For(a, set), b);
    EXPECT_EQ(_next_For(b, set), c);
    EXPECT_EQ(_next_For(c, set), nullptr);
    // a_twin reads the same as a but is not in the set, and a symbol that is not found ends the
    // walk.
    EXPECT_EQ(_next_For(a_twin, set), nullptr);
    const Symbol empty[] = {nullptr};
    EXPECT_EQ(_next_For(a, empty), nullptr);
}

// The members a walk visits, at most `most` of them.
std::vector<Symbol> walk(const Symbol* set, std::size_t most) {
    std::vector<Symbol> visited;
    // The limit is needed because a walk over a set with repeated members need not reach the null:
    // in a, a the successor of a is a again.
    for (Symbol x = set[0]; x != nullptr && visited.size() < most; x = _next_For(x, set)) {
        visited.push_back(x);
    }
    return visited;
}

// Each answer is the member after the first slot that holds the one handed in, however
// the walk got there: a member held twice sends it back to the first one's successor.
TEST(SetWalk, GoesOnFromTheFirstSlotThatHoldsTheMember) {
    // In a, b, c, b, a_twin the step after c gives the second b, but the next call finds b in its
    // first slot and answers c. The walk then alternates between b and c and does not reach
    // a_twin.
    const struct {
        const char* name;
        std::vector<Symbol> set;
        std::vector<Symbol> visited;
    } walks[] = {
        {"distinct", {a, b, c, nullptr}, {a, b, c}},
        {"the first member again", {a, b, c, a, nullptr}, {a, b, c, a, b, c, a}},
        {"a later member again", {a, b, c, b, a_twin, nullptr}, {a, b, c, b, c, b, c}},
        {"a member again at once", {a, b, b, c, nullptr}, {a, b, b, b, b}},
        {"only twins", {a, a, nullptr}, {a, a, a, a}},
        {"same text, other symbols", {a, a_twin, b, nullptr}, {a, a_twin, b}},
    };
    for (const auto& w : walks) {
        // The length of the expected list is also the limit of the walk, so it decides how far an
        // endless one is followed.
        EXPECT_EQ(walk(w.set.data(), w.visited.size()), w.visited) << w.name;
    }
}

TEST(SetWalk, AnswersAlikeWhenWalksInterleaveOrStartAgain) {
    // The calls switch between sets in the middle of a walk. An answer that relied on the position
    // of the previous call, and not on the set and symbol handed in, would differ here.
    const Symbol first[] = {a, b, c, nullptr};
    const Symbol second[] = {a, c, c, b, nullptr};
    EXPECT_EQ(_next_For(a, first), b);
    EXPECT_EQ(_next_For(b, first), c);
    // Where the first walk stands, the second set holds c too, but not first.
    EXPECT_EQ(_next_For(c, second), c);
    // The call on the other set in between must not move this walk: c is the last member of first,
    // so the answer is null.
    EXPECT_EQ(_next_For(c, first), nullptr);
    EXPECT_EQ(_next_For(a, second), c);
    EXPECT_EQ(_next_For(c, second), c);
    EXPECT_EQ(_next_For(b, second), nullptr);
    // A set rewritten in place, its walk started again from its first member.
    Symbol rewritten[] = {a, b, c, nullptr};
    EXPECT_EQ(_next_For(a, rewritten), b);
    // The set is now b, b, c. The first b is in slot 0, so its successor is the b in slot 1; a
    // position remembered from the call before would give c.
    rewritten[0] = b;
    EXPECT_EQ(_next_For(b, rewritten), b);
}

TEST(SetWalk, BuildersReuseTheirStorage) {
    const Symbol* first = string1(a);
    const Symbol* second = string1(b);
    // Each call of string1() overwrites the one before, so the pointer from the first call now
    // reads b. Two of its results cannot be held at once, whereas string2() has storage of its own
    // and leaves this one as it is.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], b);
    EXPECT_EQ(first[1], nullptr);
    const Symbol* pair = string2(a, c);
    EXPECT_NE(pair, first);
    EXPECT_EQ(pair[0], a);
    EXPECT_EQ(pair[1], c);
    EXPECT_EQ(pair[2], nullptr);
    EXPECT_EQ(first[0], b);
}

} // namespace

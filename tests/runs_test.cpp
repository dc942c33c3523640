// Runs that return: several rule programs in one process, each run as if the process were new.
#include "anbncn_rules.h"
#include "assignment_rules.h"
#include "latex_rows.h"
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace stack_aut;

namespace {

// ---- Rule programs of the tests' own ----------------------------------------

const char x_text[] = "x";
const Symbol x = x_text;

// Goes right and left for ever.
void left_1();
void right_1() {
    IP_right();
    go_to(left_1);
}
void left_1() {
    IP_left();
    go_to(right_1);
}
const State endless_states[] = {right_1, left_1, nullptr};
const Rules endless{.name = "endless", .state = endless_states, .initial = right_1};

// Sets an output in every step and changes nothing else, for ever.
void talk_1() { output("still here", nullptr); }
const State talking_states[] = {talk_1, nullptr};
const Rules talking{.name = "talking", .state = talking_states, .initial = talk_1};

// Breaks the discipline, then goes on as if nothing happened: the user state, the stack,
// the output and the control state are all asked to change after the refusal.
int user;
int c_user;
void after_refusal_1() {
    IP_right();
    IP_right();
    user = 7;
    replace(nullptr, string1(x));
    output("never shown", nullptr);
    // A walk ends at once, and tests answer 0.
    const Symbol set[] = {x, x, nullptr};
    for (Symbol s = set[0]; s != nullptr; s = _next_For(s, set)) {
        if (IP_at(s) != 0 || SP_at(s) != 0) {
            user = 8;
        }
    }
    go_to(OK);
}
const State refusal_states[] = {after_refusal_1, nullptr};
const Rules refusing{
    .name = "refusing",
    .state = refusal_states,
    .initial = after_refusal_1,
    .reset = [](const void*) { user = c_user = 0; },
    .user_state_has_changed =
        [] {
            const int changed = user != c_user ? 1 : 0;
            c_user = user;
            return changed;
        },
    .user_state = [] { return user != 0 ? "u" : ""; },
};

// ---- Loading ---------------------------------------------------------------

struct Tapes {
    std::vector<Symbol> input;
    std::vector<Symbol> stack;
};

void load_tapes(const void* context) {
    const auto* tapes = static_cast<const Tapes*>(context);
    init_stack_automaton();
    for (Symbol s : tapes->input) {
        add_to_input(s);
    }
    for (Symbol s : tapes->stack) {
        add_to_stack(s);
    }
}

std::vector<Symbol> symbols(const Symbol* seq) {
    std::vector<Symbol> all;
    for (; *seq != nullptr; ++seq) {
        all.push_back(*seq);
    }
    return all;
}

Symbol letter(char c) { return assignment_rules::letters[c - 'A']; }

// ---- What a run gives --------------------------------------------------------

// The rows and the error row as the trace prints them, then how the run ended.
class Recorder final : public Observer {
  public:
    std::string text;
    bool odd_rows_marked = false; // with marks that mark nothing, which read as no marks
    void step(const Step& step) override {
        static const bool unchanged[stack_capacity] = {};
        static const latex_rows::Marks none{unchanged, false, false};
        const latex_rows::Marks* marks = odd_rows_marked && step.t % 2 == 1 ? &none : nullptr;
        put([&](std::FILE* f) { latex_rows::write_row(f, step, marks); });
    }
    void end(const End& end) override {
        if (end.how == Ending::ko) {
            put([&](std::FILE* f) { latex_rows::write_error_row(f, end); });
        }
        text += "end " + std::to_string(static_cast<int>(end.how)) + " after " +
                std::to_string(end.steps) + ": " +
                std::string(latex_rows::message_text(end.format, end.operand)) + "\n";
    }

  private:
    template <typename Write>
    void put(Write write) {
        std::FILE* f = std::tmpfile();
        write(f);
        std::fflush(f);
        std::rewind(f);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
            text.append(chunk, n);
        }
        std::fclose(f);
    }
};

struct Case {
    const char* name;
    const Rules* rules;
    Tapes tapes;
    long budget;
};

std::vector<Case> cases() {
    using namespace assignment_rules;
    const std::vector<Symbol> declarations = symbols(assignment_rules::declarations);
    const Symbol a = anbncn_rules::letters[0], b = anbncn_rules::letters[1],
                 c = anbncn_rules::letters[2];
    return {
        {"built-in assignment", &assignment_rules::rules, {symbols(statement), declarations}, 0},
        {"no coercion",
         &assignment_rules::rules,
         {{Semicolon, letter('X'), letter('Y'), Becomes, letter('I'), letter('K'), Semicolon},
          declarations},
         0},
        {"statement breaks off",
         &assignment_rules::rules,
         {{Semicolon, letter('X'), letter('Y')}, declarations},
         0},
        // Stopped while the type R_0 is carried up: the user state is set.
        {"budget in the look-up", &assignment_rules::rules, {symbols(statement), declarations}, 40},
        {"overflow while loading",
         &assignment_rules::rules,
         {std::vector<Symbol>(99, Semicolon), declarations},
         0},
        {"anbncn accepts", &anbncn_rules::rules, {{a, a, b, b, c, c}, {}}, 0},
        {"anbncn rejects", &anbncn_rules::rules, {{a, b, b}, {}}, 0},
        {"endless", &endless, {{x}, {}}, 25},
        {"talking", &talking, {{x}, {}}, 10},
        {"refusing", &refusing, {{x, x}, {}}, 0},
    };
}

std::string run_case(const Case& each, bool odd_rows_marked = false) {
    Recorder recorder;
    recorder.odd_rows_marked = odd_rows_marked;
    run({each.rules, load_tapes, &each.tapes, each.budget}, recorder);
    return recorder.text;
}

// Each run alone in a process of its own, as the reference.
std::vector<std::string> fresh(const std::vector<Case>& all) {
    std::vector<std::string> texts;
    for (const Case& each : all) {
        static const Case* chosen;
        chosen = &each;
        const test::Outcome got =
            test::run_function([] { std::fputs(run_case(*chosen).c_str(), stdout); });
        texts.push_back(got.out);
    }
    return texts;
}

TEST(Runs, InOneProcessGiveWhatFreshProcessesGive) {
    const std::vector<Case> all = cases();
    const std::vector<std::string> alone = fresh(all);
    // Every run after every other, and both orders, in this one process.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::size_t k = round == 0 ? i : all.size() - 1 - i;
            EXPECT_EQ(run_case(all[k]), alone[k]) << all[k].name << ", round " << round;
        }
    }
}

// A plain row after a marked one lays its stack out against the row it follows, though
// the layout last saw the row before that.
TEST(Runs, RowsWrittenWithAndWithoutMarksReadAlike) {
    for (const Case& each : cases()) {
        EXPECT_EQ(run_case(each, true), run_case(each)) << each.name;
    }
}

TEST(Runs, TheBuiltInRunRecordsItsGoldenTrace) {
    const std::string trace = test::read_file(std::string(GOLDEN_DIR) + "/builtin.tex");
    EXPECT_EQ(run_case(cases()[0]), trace + "end 0 after 100: \n");
}

// After a refusal nothing the rule goes on to do reaches the run: the row shows the
// first move, and the user state, the stack and the control stay as they were.
TEST(Runs, NothingARuleDoesAfterARefusalCounts) {
    EXPECT_EQ(run_case(cases()[9]), "$t_{0}$ &1 &$$ &$ Z_0{\\SP}$ &${\\IP}\\cent x x \\$ $ & \\\\\n"
                                    "$t_{1}$ &1 &$$ &$ Z_0{\\SP}$ &$\\cent {\\IP}x x \\$ $ & \\\\\n"
                                    "end 3 after 1: multiple IP_right()\n");
}

// A run that never ends stops after its budget, its last row that of the last step.
TEST(Runs, ThatNeverEndStopAtTheirBudget) {
    const std::vector<Case> all = cases();
    for (const std::size_t k : {7u, 8u}) {
        const Case& each = all[k];
        const std::string text = run_case(each);
        const std::string last = "$t_{" + std::to_string(each.budget) + "}$";
        EXPECT_NE(text.find(last), std::string::npos) << each.name;
        EXPECT_EQ(text.find("$t_{" + std::to_string(each.budget + 1) + "}$"), std::string::npos);
        EXPECT_TRUE(text.ends_with("end 4 after " + std::to_string(each.budget) + ": \n"))
            << each.name;
    }
}

} // namespace

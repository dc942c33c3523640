// The row reader: every trace reads back exactly, however it is cut, with what changed.
#include "rows.h"
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one reading of a trace gave, line by line.
struct Read {
    std::vector<rows::Kind> kinds;
    std::vector<std::string> texts;    // each line as it came
    std::vector<std::string> rebuilt;  // each row written out again from what was read
    std::vector<std::string> problems; // where a row disagrees with the row before it
};

Read got;
std::vector<std::string> last_stack;
int last_head;
int last_input_head;
std::string last_control;
std::string last_user;

std::string rebuilt(const rows::Line& line) {
    std::string row = "$t_{" + std::to_string(line.number) + "}$ &" + std::string(line.control) +
                      " &$" + std::string(line.user) + "$ &$";
    for (int i = 0; i < line.height; ++i) {
        row += " " + std::string(rows::symbol(i)) + (i == line.head - 1 ? "{\\SP}" : "");
    }
    row += "$ &$";
    row += rows::tape_cut_before() ? "... " : "";
    for (int i = 0; i < rows::tape_length(); ++i) {
        row += (i == line.input_head ? "{\\IP}" : "") + std::string(rows::tape_symbol(i)) + " ";
    }
    row += rows::tape_cut_after() ? "... " : "";
    return row + "$ &" + std::string(line.output) + " \\\\\n";
}

// Checks what the reader says changed against the row before, slot by slot.
void check_changes(const rows::Line& line) {
    std::vector<std::string> stack;
    for (int i = 0; i < line.height; ++i) {
        stack.emplace_back(rows::symbol(i));
    }
    const std::string at = "row " + std::to_string(line.number) + ": ";
    if (!line.first) {
        std::vector<std::string> spliced(last_stack.begin(), last_stack.begin() + line.from);
        spliced.insert(spliced.end(), stack.begin() + line.from,
                       stack.begin() + line.from + line.inserted);
        spliced.insert(spliced.end(), last_stack.begin() + line.from + line.removed,
                       last_stack.end());
        if (spliced != stack) {
            got.problems.push_back(at + "the splice does not give the stack");
        }
        for (int i = 0; i < line.height; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            const bool differs = slot >= last_stack.size() || last_stack[slot] != stack[slot];
            if (rows::changed(i) != differs) {
                got.problems.push_back(at + "slot " + std::to_string(i) + " changed " +
                                       std::to_string(rows::changed(i)));
            }
        }
    }
    const bool first = line.first;
    if (line.head_moved != (!first && line.head != last_head) ||
        line.input_head_moved != (!first && line.input_head != last_input_head) ||
        line.control_changed != (!first && line.control != last_control) ||
        line.user_changed != (!first && line.user != last_user)) {
        got.problems.push_back(at + "a head, the control or the user state");
    }
    // The stack column and the input mark stand where the reader says.
    std::string column;
    for (int i = 0; i < line.height; ++i) {
        column += " " + stack[static_cast<std::size_t>(i)] + (i == line.head - 1 ? "{\\SP}" : "");
    }
    const std::string text(line.text);
    if (text.substr(line.stack_begin, line.stack_end - line.stack_begin) != column ||
        (line.has_input_mark && text.compare(line.input_mark, 5, "{\\IP}") != 0)) {
        got.problems.push_back(at + "the places of the stack or the input mark");
    }
    last_stack = stack;
    last_head = line.head;
    last_input_head = line.input_head;
    last_control = line.control;
    last_user = line.user;
}

void take(const rows::Line& line) {
    got.kinds.push_back(line.kind);
    got.texts.emplace_back(line.text);
    if (line.kind == rows::Kind::row) {
        got.rebuilt.push_back(rebuilt(line));
        check_changes(line);
    } else {
        got.rebuilt.emplace_back(line.text);
    }
}

// Reads `trace` in pieces of the given sizes, the last one repeated.
Read read(const std::string& trace, const std::vector<std::size_t>& pieces,
          const char* const* vocabulary = nullptr) {
    got = Read{};
    rows::start(vocabulary);
    std::size_t at = 0;
    for (std::size_t i = 0; at < trace.size(); ++i) {
        const std::size_t n = std::min(pieces[std::min(i, pieces.size() - 1)], trace.size() - at);
        // A piece of its own, so that the sanitizer sees a read past it.
        const std::vector<char> piece(trace.begin() + static_cast<std::ptrdiff_t>(at),
                                      trace.begin() + static_cast<std::ptrdiff_t>(at + n));
        rows::read(piece.data(), n, take);
        at += n;
    }
    return got;
}

// The lines of a trace: each ends with a newline right after "\\".
std::vector<std::string> lines_of(const std::string& trace) {
    std::vector<std::string> all;
    std::size_t from = 0;
    for (std::size_t at; (at = trace.find("\\\\\n", from)) != std::string::npos; from = at + 3) {
        all.push_back(trace.substr(from, at + 3 - from));
    }
    return all;
}

// The deep run of bench/run.sh: 196 declarations between the target's and the top.
std::vector<std::string> deep_run() {
    std::string stack = "R_0 \\# X Y \\beta";
    int count = 0;
    for (char a = 'A'; a <= 'I'; ++a) {
        for (char b = 'A'; b <= 'W' && count < 195; ++b, ++count) {
            stack += std::string(" I_0 \\# ") + a + " " + b + " \\beta";
        }
    }
    return {"--input", "; X Y := J K ;", "--stack", stack + " I_0 \\# J K \\beta Z_1"};
}

struct Trace {
    const char* name;
    const char* program;
    std::vector<std::string> args;
};

const Trace traces[] = {
    {"builtin", ASSIGNMENT_TRACE, {}},
    {"ko", ASSIGNMENT_TRACE, {"--input", "; X Y := I K ;"}},
    {"fatal", ASSIGNMENT_TRACE, {"--input", "; X Y"}},
    {"head_past_the_end", ASSIGNMENT_TRACE, {"--input", "; X Y := J K"}},
    {"empty_tape", ASSIGNMENT_TRACE, {"--input", ""}},
    {"markers", ASSIGNMENT_TRACE, {"--input", "; Q ;", "--stack", ""}},
    {"deep", ASSIGNMENT_TRACE, deep_run()},
    {"anbncn", ANBNCN_TRACE, {}},
    {"anbncn_ko", ANBNCN_TRACE, {"--input", "a a b b b c c"}},
    {"markup", MARKUP_TRACE, {}},
};

void PrintTo(const Trace& each, std::ostream* os) { *os << each.name; }

class Traces : public testing::TestWithParam<Trace> {};

// Whole, byte by byte and in pieces that cut rows anywhere: always the same lines, each
// row written out again exactly as it came, and what changed as the rows show it.
TEST_P(Traces, ReadBackExactlyHoweverCut) {
    const Trace& trace = GetParam();
    const test::Outcome run = test::run_program(trace.program, trace.args);
    ASSERT_FALSE(run.out.empty());
    const char* const markup_vocabulary[] = {"<b>&\"x\"", "a b", nullptr};
    const char* const* vocabulary =
        std::string(trace.program) == MARKUP_TRACE ? markup_vocabulary : nullptr;
    const std::vector<std::string> lines = lines_of(run.out);
    // Pieces of a byte or a few cut every row everywhere; the deep run's 9.6 MB are
    // cut in bigger ones, which still end anywhere in its rows.
    std::vector<std::vector<std::size_t>> cuts = {
        {run.out.size()}, {4096}, {65536}, {3, 500, 1, 9000, 17}};
    if (run.out.size() < (1u << 20)) {
        cuts.insert(cuts.end(), {{1}, {7}});
    }
    for (const std::vector<std::size_t>& pieces : cuts) {
        const Read read_back = read(run.out, pieces, vocabulary);
        const std::string cut = "pieces of " + std::to_string(pieces[0]);
        EXPECT_EQ(read_back.texts, lines) << cut;
        EXPECT_EQ(read_back.rebuilt, lines) << cut;
        EXPECT_EQ(read_back.problems, std::vector<std::string>{}) << cut;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool ko = lines[i].rfind("\\multicolumn", 0) == 0;
            EXPECT_EQ(read_back.kinds[i], ko ? rows::Kind::ko : rows::Kind::row) << cut << i;
        }
        EXPECT_EQ(rows::unfinished(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Traces, testing::ValuesIn(traces),
                         [](const testing::TestParamInfo<Trace>& p) { return p.param.name; });

// Lines that only look like rows, and rows whose texts look like their separators.
TEST(Rows, ReadWhatTheTextsAllow) {
    const std::string row_0 = "$t_{0}$ &1 &$$ &$ Z_0{\\SP}$ &${\\IP}\\cent a \\$ $ & \\\\\n";
    const std::string row_1 = "$t_{1}$ &2 &$$ &$ Z_0 a{\\SP}$ &$\\cent {\\IP}a \\$ $ & \\\\\n";
    const auto row = [](const std::string& t, const std::string& stack) {
        return "$t_{" + t + "}$ &1 &$$ &$" + stack + "$ &${\\IP}\\cent a \\$ $ & \\\\\n";
    };
    struct Case {
        const char* name;
        std::string trace;
        std::vector<rows::Kind> kinds;
    };
    using rows::Kind;
    const Case cases[] = {
        {"a user state with cells and a newline in it",
         row_0 + "$t_{1}$ &2 &$x$ &$ y\n$ &$ Z_0 a{\\SP}$ &$\\cent {\\IP}a \\$ $ & \\\\\n",
         {Kind::row, Kind::row}},
        {"an output with a newline and cells in it",
         row_0 + "$t_{1}$ &2 &$$ &$ Z_0 a{\\SP}$ &$\\cent {\\IP}a \\$ $ &a\n$ &$ b \\\\\n",
         {Kind::row, Kind::row}},
        {"a symbol of the vocabulary with a blank, on the stack and the tape",
         "$t_{0}$ &1 &$$ &$ Z_0 a b{\\SP}$ &$\\cent {\\IP}a b \\$ $ & \\\\\n",
         {Kind::row}},
        {"a line between rows, then the rows go on",
         row_0 + "wr_info: 7 \\\\\n" + row_1,
         {Kind::row, Kind::other, Kind::row}},
        {"a row out of turn", row_0 + row_0, {Kind::row, Kind::other}},
        {"a row with a stack that is not one",
         row_0 + "$t_{1}$ &2 &$$ &$ Z_0 a$ &$\\cent {\\IP}a \\$ $ & \\\\\n",
         {Kind::row, Kind::other}},
        {"a row with another tape",
         row_0 + "$t_{1}$ &2 &$$ &$ Z_0{\\SP}$ &$\\cent {\\IP}b \\$ $ & \\\\\n",
         {Kind::row, Kind::other}},
        // Not the engine's way, which rewrites only the top, but what the columns allow:
        // symbols put in and taken out below others, then the head walks over them.
        {"splices below kept slots",
         row("0", " Z_0 a b c d{\\SP}") + row("1", " Z_0 a x yy b c d{\\SP}") +
             row("2", " Z_0 a x yy b c{\\SP} d") + row("3", " Z_0 a b c{\\SP} d") +
             row("4", " Z_0 a b{\\SP} c d") + row("5", " Z_0 a b{\\SP} q c d") +
             row("6", " Z_0 a{\\SP} b q c d"),
         {Kind::row, Kind::row, Kind::row, Kind::row, Kind::row, Kind::row, Kind::row}},
        {"the error row of KO",
         row_0 + "\\multicolumn{5}{l}{Error in input: no \\ensuremath{a}}\\\\\n",
         {Kind::row, Kind::ko}},
    };
    const char* const vocabulary[] = {"a", "a b", nullptr};
    for (const Case& each : cases) {
        for (const std::size_t piece : {each.trace.size(), std::size_t{1}}) {
            const Read read_back = read(each.trace, {piece}, vocabulary);
            EXPECT_EQ(read_back.kinds, each.kinds) << each.name;
            EXPECT_EQ(read_back.rebuilt, lines_of(each.trace)) << each.name;
            EXPECT_EQ(read_back.problems, std::vector<std::string>{}) << each.name;
        }
    }
    EXPECT_EQ(read(row_0 + "\\multicolumn{5}{l}{Error in input: no \\ensuremath{a}}\\\\\n", {1000},
                   vocabulary)
                  .texts.back(),
              "\\multicolumn{5}{l}{Error in input: no \\ensuremath{a}}\\\\\n");
}

// A line too long to hold goes on in pieces that together are the line, and reading
// goes on after it.
TEST(Rows, ALineTooLongToHoldComesInPieces) {
    const std::string row_0 = "$t_{0}$ &1 &$$ &$ Z_0{\\SP}$ &${\\IP}\\cent a \\$ $ & \\\\\n";
    const std::string long_line = std::string(3u << 20, 'x') + " \\\\\n";
    const Read read_back = read(row_0 + long_line + row_0, {65536});
    std::string joined;
    for (std::size_t i = 1; i + 1 < read_back.texts.size(); ++i) {
        EXPECT_EQ(read_back.kinds[i], rows::Kind::other);
        joined += read_back.texts[i];
    }
    EXPECT_EQ(joined, long_line);
    EXPECT_EQ(read_back.kinds.front(), rows::Kind::row);
    EXPECT_EQ(read_back.kinds.back(), rows::Kind::other); // out of turn: t_0 again
    EXPECT_EQ(rows::unfinished(), "");
}

} // namespace

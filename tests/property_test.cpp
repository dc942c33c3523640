// Properties of every run: random inputs for the trace tool, random stack walks for the rows.
#include "run_child.h"
#include "stack_aut.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The same inputs on every machine: the standard distributions may differ
// between libraries, so the numbers come from splitmix64 directly.
struct Random {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool percent(int p) { return below(100) < p; }
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    }
};

using Tokens = std::vector<std::string>;

using test::cells;
using test::lines;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- The trace tool: its vocabulary and what a run may write ---------------

const std::vector<std::string> letters = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                          "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                          "S", "T", "U", "V", "W", "X", "Y", "Z"};
const std::vector<std::string> types = {"R_0", "I_0", "B_0"};
// The non-letters, the engine's markers among them.
const std::vector<std::string> non_letters = {";",   ":=",  "Z_1", "Z_2", "\\#",    "\\beta",
                                              "R_0", "I_0", "B_0", "Z_0", "\\cent", "\\$"};

std::vector<std::string> every_token() {
    std::vector<std::string> all = letters;
    all.insert(all.end(), non_letters.begin(), non_letters.end());
    return all;
}

// The engine's 22 messages; a "%s" is filled with one symbol's text.
const char* const engine_messages[] = {
    "2SA not initialized",
    "non-initial add_to_input(\"%s\")",
    "input buffer overflow while adding %s",
    "non-initial add_to_stack(\"%s\")",
    "stack overflow while adding %s",
    "no Rule found",
    "multiple control state change",
    "static call depth exceeded",
    "examining input beyond its end",
    "moving IP beyond start of input",
    "multiple IP_left()",
    "moving IP beyond end of input",
    "multiple IP_right()",
    "examining the stack beyond its bottom",
    "multiple stack action",
    "attempt to pop %s",
    "moving SP beyond top of Stack",
    "multipl stack action",
    "replace() not at TOS",
    "attempt to replace %s",
    "symbol %s not on TOS in replace()",
    "stack overflow while pushing %s",
};

std::string compiler_error(const std::string& message) {
    return "Compiler error: " + message + "\n";
}

const std::set<std::string>& compiler_errors() {
    static const std::set<std::string> all = [] {
        std::set<std::string> each;
        for (const std::string message : engine_messages) {
            const std::size_t hole = message.find("%s");
            if (hole == std::string::npos) {
                each.insert(compiler_error(message));
                continue;
            }
            for (const std::string& token : every_token()) {
                each.insert(compiler_error(std::string(message).replace(hole, 2, token)));
            }
        }
        return each;
    }();
    return all;
}

std::string wrapped(const std::string& operand) { return "\\ensuremath{" + operand + "}"; }

std::string error_row(const std::string& message) {
    return "\\multicolumn{5}{l}{Error in input: " + message + "}\\\\";
}

std::set<std::string> error_rows() {
    std::set<std::string> all = {error_row("identifier missing"),
                                 error_row("undeclared identifier"),
                                 error_row("symbol " + wrapped(":=") + " missing")};
    for (const std::string& type : types) {
        all.insert(error_row("no coercion for type " + wrapped(type)));
    }
    return all;
}

std::set<std::string> output_cells() {
    std::set<std::string> all = {"", "CALL " + wrapped("FLOAT")};
    for (const std::string& type : types) {
        all.insert("LOAD " + wrapped(type));
        all.insert("STO " + wrapped(type));
    }
    return all;
}

// The control cell: the bottom entry and, in a subroutine, the current one;
// the 23 states are numbered from 1, and KO is the one final state in use.
bool is_control(const std::string& cell) {
    const auto is_entry = [](const std::string& entry) {
        if (entry == "KO") {
            return true;
        }
        if (entry.empty() || entry.size() > 2 ||
            entry.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const int number = std::stoi(entry);
        return number >= 1 && number <= 23;
    };
    const std::size_t comma = cell.find(',');
    if (comma == std::string::npos) {
        return cell.empty() || is_entry(cell);
    }
    return is_entry(cell.substr(0, comma)) && is_entry(cell.substr(comma + 1));
}

bool is_math(const std::string& cell) {
    return cell.size() >= 2 && cell.front() == '$' && cell.back() == '$';
}

// What every run of the trace tool must show, whatever its input; the first
// thing that does not hold, or nothing.
std::string violation(const test::Outcome& got) {
    static const std::set<std::string> errors = error_rows();
    static const std::set<std::string> outputs = output_cells();
    static const std::set<std::string> user_states = {"$$", "$R_0$", "$I_0$", "$B_0$"};
    if (got.status < 0 || got.status > 2) {
        return "exit status " + std::to_string(got.status);
    }
    if (got.status == 0 && !got.err.empty()) {
        return "standard error after a normal end";
    }
    if (got.status == 1 && got.err != "Incorrect input\n") {
        return "standard error after KO";
    }
    if (got.status == 2 && compiler_errors().count(got.err) == 0) {
        return "not one of the engine's messages";
    }
    if (got.out.empty() || got.out.back() != '\n') {
        return "standard output does not end a line";
    }
    std::vector<std::string> rows = lines(got.out);
    if (got.status == 1) {
        if (errors.count(rows.back()) == 0) {
            return "a KO run does not end with its error row";
        }
        rows.pop_back();
    }
    for (std::size_t t = 0; t < rows.size(); ++t) {
        const std::string where = "row " + std::to_string(t) + ": ";
        const std::string& row = rows[t];
        if (!ends_with(row, " \\\\")) {
            return where + "no row end";
        }
        const std::vector<std::string> cell = cells(row.substr(0, row.size() - 3));
        if (cell.size() != 6) {
            return where + std::to_string(cell.size()) + " cells";
        }
        if (cell[0] != "$t_{" + std::to_string(t) + "}$") {
            return where + "numbered " + cell[0];
        }
        if (!is_control(cell[1])) {
            return where + "control " + cell[1];
        }
        const bool last = t + 1 == rows.size();
        if (cell[1].empty() && !(last && got.status == 0)) {
            return where + "the control stack is empty before a normal end";
        }
        if (ends_with(cell[1], "KO") != (last && got.status == 1)) {
            return where + "KO, or its absence, does not match the end of the run";
        }
        if (user_states.count(cell[2]) == 0) {
            return where + "user state " + cell[2];
        }
        if (!is_math(cell[3]) || !starts_with(cell[3], "$ Z_0") || count(cell[3], "{\\SP}") != 1) {
            return where + "stack " + cell[3];
        }
        if (!is_math(cell[4]) || count(cell[4], "{\\IP}") > 1) {
            return where + "input " + cell[4];
        }
        if (outputs.count(cell[5]) == 0) {
            return where + "output " + cell[5];
        }
    }
    return "";
}

// The code a run emits: the output cells that are not empty, then the error row.
std::vector<std::string> code_of(const std::string& out) {
    std::vector<std::string> code;
    for (const std::string& line : lines(out)) {
        if (starts_with(line, "\\multicolumn")) {
            code.push_back(line);
        } else if (ends_with(line, " \\\\")) {
            if (const std::string cell = cells(line.substr(0, line.size() - 3)).back();
                !cell.empty()) {
                code.push_back(cell);
            }
        }
    }
    return code;
}

// ---- Statements and declarations, and what the compiler makes of them -----

using Identifier = std::vector<std::string>;

struct Declaration {
    std::string type; // a type, or a non-type that does not stop a look-up
    Identifier name;
};

// A statement: a non-letter, the target, the symbol in the place of ":=", the
// source, a non-letter, and symbols after it that are never examined.
struct Statement {
    std::string before;
    Identifier target;
    std::string becomes;
    Identifier source;
    std::string after;
    Tokens trailing;
};

Tokens tokens_of(const Statement& s) {
    Tokens all = {s.before};
    all.insert(all.end(), s.target.begin(), s.target.end());
    all.push_back(s.becomes);
    all.insert(all.end(), s.source.begin(), s.source.end());
    all.push_back(s.after);
    all.insert(all.end(), s.trailing.begin(), s.trailing.end());
    return all;
}

Tokens tokens_of(const std::vector<Declaration>& declarations, int padding) {
    Tokens all;
    for (const Declaration& d : declarations) {
        all.push_back(d.type);
        all.push_back("\\#");
        all.insert(all.end(), d.name.begin(), d.name.end());
        all.push_back("\\beta");
    }
    for (int i = 0; i < padding; ++i) {
        all.push_back("Z_1");
    }
    all.push_back("Z_1");
    return all;
}

struct Expected {
    int status;
    std::string err;
    std::vector<std::string> code;
};

// The type of the topmost declaration of `name`, or nothing.
std::optional<std::string> declared_type(const std::vector<Declaration>& declarations,
                                         const Identifier& name) {
    for (auto d = declarations.rbegin(); d != declarations.rend(); ++d) {
        if (d->name == name) {
            return d->type;
        }
    }
    return std::nullopt;
}

bool is_type(const std::string& token) {
    return token == types[0] || token == types[1] || token == types[2];
}

// What the compiler does with a statement on a stack of declarations: each
// identifier takes the type of its topmost exact declaration, an integer may
// be stored into a real, and every push needs room below 1000 symbols.
Expected compiled(const Statement& s, const std::vector<Declaration>& declarations,
                  const Tokens& input, const Tokens& stack) {
    if (input.size() >= 100) {
        return {2, compiler_error("input buffer overflow while adding " + input[99]), {}};
    }
    if (stack.size() >= 1000) {
        return {2, compiler_error("stack overflow while adding " + stack[999]), {}};
    }
    if (input.size() == 99) {
        return {2, compiler_error("input buffer overflow while adding \\$"), {}};
    }
    const std::size_t height = stack.size() + 1; // with Z_0
    const Expected undeclared = {1, "Incorrect input\n", {error_row("undeclared identifier")}};
    const Expected no_rule = {2, compiler_error("no Rule found"), {}};
    if (height >= 1000) {
        return {2, compiler_error("stack overflow while pushing Z_2"), {}};
    }
    const std::optional<std::string> target = declared_type(declarations, s.target);
    if (!target) {
        return undeclared;
    }
    if (!is_type(*target)) {
        return no_rule;
    }
    if (s.becomes != ":=") {
        return {1, "Incorrect input\n", {error_row("symbol " + wrapped(":=") + " missing")}};
    }
    if (height + 1 >= 1000) {
        return {2, compiler_error("stack overflow while pushing :="), {}};
    }
    if (height + 2 >= 1000) {
        return {2, compiler_error("stack overflow while pushing Z_2"), {}};
    }
    const std::optional<std::string> source = declared_type(declarations, s.source);
    if (!source) {
        return undeclared;
    }
    if (!is_type(*source)) {
        return no_rule;
    }
    const std::string load = "LOAD " + wrapped(*source);
    const std::string store = "STO " + wrapped(*target);
    if (*source == *target) {
        return {0, "", {load, store}};
    }
    if (*target == "R_0" && *source == "I_0") {
        return {0, "", {load, "CALL " + wrapped("FLOAT"), store}};
    }
    return {1, "Incorrect input\n", {load, error_row("no coercion for type " + wrapped(*source))}};
}

// Identifiers that often meet: a few short ones and their relatives.
struct Names {
    std::vector<Identifier> known;

    static Identifier fresh(Random& r, int shortest, int longest) {
        // Few letters, so that identifiers share them often.
        static const std::vector<std::string> few = {"A", "B", "I", "J", "K", "X", "Y"};
        Identifier name;
        const int length = shortest + r.below(longest - shortest + 1);
        for (int i = 0; i < length; ++i) {
            name.push_back(r.percent(85) ? r.pick(few) : r.pick(letters));
        }
        return name;
    }

    explicit Names(Random& r) {
        const int n = 1 + r.below(4);
        for (int i = 0; i < n; ++i) {
            known.push_back(r.percent(8) ? fresh(r, 10, 30) : fresh(r, 1, 3));
        }
    }

    // One of the known identifiers, or a suffix, an extension, or a change of
    // one of them, or a new one.
    Identifier any(Random& r) const {
        Identifier name = r.pick(known);
        switch (r.below(8)) {
        case 0:
            if (name.size() > 1) {
                name.erase(name.begin(),
                           name.begin() + 1 + r.below(static_cast<int>(name.size()) - 1));
            }
            break;
        case 1:
            name.insert(name.begin(), r.pick(letters));
            break;
        case 2:
            name[static_cast<std::size_t>(r.below(static_cast<int>(name.size())))] =
                r.pick(letters);
            break;
        case 3:
            return fresh(r, 1, 3);
        default:
            break;
        }
        return name;
    }
};

std::vector<Declaration> declarations(Random& r, const Names& names, int most) {
    // Non-types that leave every look-up as it is unless their declaration is the one found.
    static const std::vector<std::string> harmless = {"A", "Q", ";", ":=", "Z_1", "\\#", "\\beta"};
    std::vector<Declaration> all;
    const int n = r.below(most + 1);
    for (int i = 0; i < n; ++i) {
        all.push_back({r.percent(92) ? r.pick(types) : r.pick(harmless), names.any(r)});
    }
    return all;
}

// A statement whose identifiers are mostly declared ones.
Statement statement(Random& r, const Names& names, const std::vector<Declaration>& declared) {
    const auto identifier = [&] {
        return !declared.empty() && r.percent(70) ? r.pick(declared).name : names.any(r);
    };
    Statement s;
    s.before = r.percent(80) ? ";" : r.pick(non_letters);
    s.target = identifier();
    s.becomes = r.percent(92) ? ":=" : ";";
    s.source = identifier();
    s.after = r.percent(80) ? ";" : r.pick(non_letters);
    for (int n = r.percent(70) ? 0 : 1 + r.below(4); n > 0; --n) {
        s.trailing.push_back(r.pick(every_token()));
    }
    return s;
}

std::string joined(const Tokens& tokens) {
    std::string text;
    for (const std::string& token : tokens) {
        text += (text.empty() ? "" : " ") + token;
    }
    return text;
}

test::Outcome trace(const Tokens& input, const Tokens& stack) {
    return test::run_program(ASSIGNMENT_TRACE,
                             {"--input", joined(input), "--stack", joined(stack)});
}

// Runs `cases` inputs from `seed`, checking each run; stops after a few failures.
template <typename Check>
void for_random_runs(std::uint64_t seed, int cases, Check check) {
    Random r{seed};
    int failures = 0;
    for (int i = 0; i < cases && failures < 5; ++i) {
        if (!check(r)) {
            ++failures;
        }
    }
}

bool holds(const test::Outcome& got, const Tokens& input, const Tokens& stack) {
    const std::string broken = violation(got);
    if (!broken.empty()) {
        ADD_FAILURE() << broken << "\n  --input \"" << joined(input) << "\" --stack \""
                      << joined(stack) << "\"\n  status " << got.status << ", stderr " << got.err;
    }
    return broken.empty();
}

bool as_compiled(const test::Outcome& got, const Expected& expected, const Tokens& input,
                 const Tokens& stack) {
    const std::vector<std::string> code = code_of(got.out);
    const bool same =
        got.status == expected.status && got.err == expected.err && code == expected.code;
    if (!same) {
        std::string want;
        for (const std::string& c : expected.code) {
            want += "\n    " + c;
        }
        std::string have;
        for (const std::string& c : code) {
            have += "\n    " + c;
        }
        ADD_FAILURE() << "--input \"" << joined(input) << "\" --stack \"" << joined(stack)
                      << "\"\n  expected status " << expected.status << ", " << expected.err
                      << "  code" << want << "\n  got status " << got.status << ", " << got.err
                      << "  code" << have;
    }
    return same;
}

TEST(TraceTool, StatementsCompileAsTheirDeclarationsSay) {
    for_random_runs(1, 1500, [](Random& r) {
        const Names names(r);
        const std::vector<Declaration> declared = declarations(r, names, 8);
        const Statement s = statement(r, names, declared);
        const Tokens input = tokens_of(s);
        const Tokens stack = tokens_of(declared, 0);
        const test::Outcome got = trace(input, stack);
        return holds(got, input, stack) &&
               as_compiled(got, compiled(s, declared, input, stack), input, stack);
    });
}

// Each shape breaks a statement in one way; the run still ends in one of the
// three ways a run may end, and writes what such an end writes.
Tokens malformed(Random& r, const Names& names, const Statement& s) {
    Tokens input = tokens_of(s);
    switch (r.below(9)) {
    case 0: { // ":=" left out: the two identifiers run together
        Statement without = s;
        without.becomes = without.source.front();
        without.source.erase(without.source.begin());
        return tokens_of(without);
    }
    case 1: // letters in slot 0
        input.front() = r.pick(letters);
        return input;
    case 2:
        return {};
    case 3: { // the statement breaks off
        input.resize(static_cast<std::size_t>(r.below(static_cast<int>(input.size()))));
        return input;
    }
    case 4: { // a stray symbol, markers included, anywhere
        const auto at = r.below(static_cast<int>(input.size()) + 1);
        input.insert(input.begin() + at, r.pick(every_token()));
        return input;
    }
    case 5: { // no identifier before or after ":="
        Statement empty = s;
        (r.percent(50) ? empty.target : empty.source).clear();
        return tokens_of(empty);
    }
    case 6: { // a target that extends a known one
        Statement longer = s;
        const Identifier more = names.any(r);
        longer.target.insert(longer.target.begin(), more.begin(), more.end());
        return tokens_of(longer);
    }
    default: { // a handful of any symbols
        Tokens any;
        for (int n = r.below(12); n > 0; --n) {
            any.push_back(r.pick(every_token()));
        }
        return any;
    }
    }
}

Tokens malformed_stack(Random& r, const Names& names) {
    switch (r.below(6)) {
    case 0:
        return {}; // Z_0 alone: the tape keeps its markers
    case 1: {      // a handful of any symbols
        Tokens any;
        for (int n = r.below(30); n > 0; --n) {
            any.push_back(r.pick(every_token()));
        }
        return any;
    }
    case 2: { // declarations whose type slot holds anything
        Tokens all;
        for (int n = r.below(6); n > 0; --n) {
            all.push_back(r.pick(every_token()));
            all.push_back("\\#");
            const Identifier name = names.any(r);
            all.insert(all.end(), name.begin(), name.end());
            all.push_back("\\beta");
        }
        all.push_back("Z_1");
        return all;
    }
    default: { // declarations with a stray symbol somewhere in them
        Tokens all = tokens_of(declarations(r, names, 8), 0);
        const auto at = r.below(static_cast<int>(all.size()) + 1);
        all.insert(all.begin() + at, r.pick(every_token()));
        return all;
    }
    }
}

TEST(TraceTool, MalformedInputEndsInOneOfThreeWays) {
    for_random_runs(2, 1200, [](Random& r) {
        const Names names(r);
        const std::vector<Declaration> declared = declarations(r, names, 8);
        const Statement s = statement(r, names, declared);
        const bool bad_input = r.percent(60);
        const Tokens input = bad_input ? malformed(r, names, s) : tokens_of(s);
        const Tokens stack =
            !bad_input || r.percent(40) ? malformed_stack(r, names) : tokens_of(declared, 0);
        return holds(trace(input, stack), input, stack);
    });
}

// Tapes of 97 to 100 symbols and stacks of 997 to 1000, filled with
// declarations that the look-ups walk through.
TEST(TraceTool, FullTapesAndStacks) {
    for_random_runs(3, 60, [](Random& r) {
        const Names names(r);
        std::vector<Declaration> declared = declarations(r, names, 8);
        Statement s = statement(r, names, declared);
        const bool full_stack = r.percent(50);
        if (!full_stack) {
            const auto tokens = static_cast<int>(tokens_of(s).size());
            s.trailing.clear();
            for (int n = 97 + r.below(4) - tokens; n > 0; --n) {
                s.trailing.push_back(r.pick(every_token()));
            }
        }
        int padding = 0;
        if (full_stack) {
            // The statement's declarations at the bottom, under declarations of
            // names that end in Z, which the look-ups mostly walk past.
            const std::size_t wanted = 997 + static_cast<std::size_t>(r.below(4));
            std::vector<Declaration> below = declared;
            declared.clear();
            while (tokens_of(below, 0).size() + tokens_of(declared, 0).size() + 5 <= wanted) {
                declared.push_back({r.pick(types), {r.pick(letters), "Z"}});
            }
            declared.insert(declared.begin(), below.begin(), below.end());
            padding = static_cast<int>(wanted - tokens_of(declared, 0).size());
        }
        const Tokens input = tokens_of(s);
        const Tokens stack = tokens_of(declared, padding);
        const test::Outcome got = trace(input, stack);
        return holds(got, input, stack) &&
               as_compiled(got, compiled(s, declared, input, stack), input, stack);
    });
}

// The rule file assignment.2sa against the C++ program, byte for byte: well-formed
// statements, malformed ones that end in KO or a compiler error, and stacks up to the
// engine's capacity and past it.
TEST(TraceTool, TheRuleFileTracesAsTheCompiledProgram) {
    for_random_runs(5, 3000, [](Random& r) {
        const Names names(r);
        const std::vector<Declaration> declared = declarations(r, names, 8);
        const Statement s = statement(r, names, declared);
        const int shape = r.below(10);
        const Tokens input = shape < 4 ? tokens_of(s) : malformed(r, names, s);
        const Tokens stack = shape < 2   ? tokens_of(declared, 0)
                             : shape < 8 ? malformed_stack(r, names)
                                         : tokens_of(declared, 950 + r.below(60));
        const std::vector<std::string> args = {"--input", joined(input), "--stack", joined(stack)};
        const test::Outcome want = test::run_program(ASSIGNMENT_TRACE, args);
        std::vector<std::string> file_args = args;
        file_args.insert(file_args.begin(), ASSIGNMENT_2SA);
        const test::Outcome got = test::run_program(TWO_SA, file_args);
        // 2sa's standard error goes on, after the program's, to say where in the file a
        // refusal met the run.
        const std::string located = got.err.substr(std::min(want.err.size(), got.err.size()));
        const bool same = got.out == want.out && got.err.rfind(want.err, 0) == 0 &&
                          (located.empty() || located.rfind(ASSIGNMENT_2SA ":", 0) == 0) &&
                          got.status == want.status;
        if (!same) {
            ADD_FAILURE() << "--input \"" << joined(input) << "\" --stack \"" << joined(stack)
                          << "\"\n  2sa: status " << got.status << ", stderr " << got.err
                          << "  assignment-trace: status " << want.status << ", stderr "
                          << want.err;
        }
        return same;
    });
}

// Arguments near the 128 KiB that Linux allows one of, and many of them.
TEST(TraceTool, CommandLinesAtTheSystemsLimits) {
    const std::string builtin = test::run_program(ASSIGNMENT_TRACE, {}).out;
    const std::string huge(120000, 'Q');
    const std::string blanks(60000, ' ');
    std::string semicolons;
    for (int i = 0; i < 60000; ++i) {
        semicolons += "; ";
    }
    std::vector<std::string> repeated;
    for (int i = 0; i < 10000; ++i) {
        repeated.insert(repeated.end(), {"--input", "; X Y := J K ;"});
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start; // standard error begins with it
        std::string out;
    };
    const Case cases[] = {
        {{"--input", "; " + huge},
         64,
         "assignment-trace: unknown symbol '" + huge.substr(0, 64) + "...'\n",
         ""},
        {{"--" + huge},
         64,
         "assignment-trace: unknown option '--" + huge.substr(0, 62) + "...'\nusage:",
         ""},
        {{"--input", semicolons}, 2, compiler_error("input buffer overflow while adding ;"), ""},
        {{"--input", blanks + "; X Y := J K ;" + blanks}, 0, "", builtin},
        {repeated, 0, "", builtin},
    };
    for (const Case& each : cases) {
        const test::Outcome got = test::run_program(ASSIGNMENT_TRACE, each.args);
        EXPECT_EQ(got.status, each.status);
        EXPECT_TRUE(starts_with(got.err, each.err_start)) << got.err.substr(0, 80);
        if (each.status == 2) {
            EXPECT_EQ(lines(got.out).size(), 1u);
        } else {
            EXPECT_TRUE(got.out == each.out);
        }
    }
}

// ---- Statements and declarations as people write them ----------------------

// Blanks, or none where the neighbours tell themselves apart.
std::string blanks(Random& r, bool needed) {
    static const std::vector<std::string> some = {" ", "  ", "\t", " \t "};
    return needed || r.percent(50) ? r.pick(some) : "";
}

// Letters of either case, which the readers take as capitals.
std::string written(Random& r, const std::string& letters_or_word) {
    std::string text = letters_or_word;
    for (char& c : text) {
        if (r.percent(40)) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (r.percent(40)) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

std::string written(Random& r, const Identifier& name) {
    std::string letters_only;
    for (const std::string& letter : name) {
        letters_only += letter;
    }
    return written(r, letters_only);
}

// The statement as a person writes it: the ";" in front and after only sometimes.
std::string statement_text(Random& r, const Statement& s) {
    std::string text = blanks(r, false);
    if (r.percent(50)) {
        text += ";" + blanks(r, false);
    }
    text += written(r, s.target) + blanks(r, false) + s.becomes + blanks(r, false) +
            written(r, s.source) + blanks(r, false);
    if (r.percent(50)) {
        text += ";" + blanks(r, false);
    }
    return text;
}

// Declarations as groups: each one alone, or with the ones of the same type after it.
std::string declarations_text(Random& r, const std::vector<Declaration>& declared) {
    static const std::vector<std::pair<std::string, std::string>> words = {
        {"R_0", "real"}, {"I_0", "integer"}, {"B_0", "boolean"}};
    std::string text = blanks(r, false);
    std::string previous_type;
    for (const Declaration& d : declared) {
        if (d.type == previous_type && r.percent(60)) {
            text += "," + blanks(r, false) + written(r, d.name) + blanks(r, false);
            continue;
        }
        if (!previous_type.empty()) {
            text += ";" + blanks(r, false);
        }
        for (const auto& [type, word] : words) {
            if (type == d.type) {
                text += written(r, word);
            }
        }
        text += blanks(r, true) + written(r, d.name) + blanks(r, false);
        previous_type = d.type;
    }
    if (!declared.empty() && r.percent(30)) {
        text += ";" + blanks(r, false);
    }
    return text;
}

TEST(Readers, WrittenFormsRunAsTheirTokens) {
    for_random_runs(4, 400, [](Random& r) {
        const Names names(r);
        std::vector<Declaration> declared = declarations(r, names, 8);
        std::erase_if(declared, [](const Declaration& d) { return !is_type(d.type); });
        Statement s = statement(r, names, declared);
        s.before = ";";
        s.after = ";";
        s.trailing.clear();
        const std::string statement = statement_text(r, s);
        const std::string declarations = declarations_text(r, declared);
        const test::Outcome written_out = test::run_program(
            ASSIGNMENT_TRACE, {"--statement", statement, "--declare", declarations});
        const test::Outcome tokens = trace(tokens_of(s), tokens_of(declared, 0));
        const bool same = written_out.out == tokens.out && written_out.err == tokens.err &&
                          written_out.status == tokens.status;
        if (!same) {
            ADD_FAILURE() << "--statement \"" << statement << "\" --declare \"" << declarations
                          << "\"\n  runs otherwise than --input \"" << joined(tokens_of(s))
                          << "\" --stack \"" << joined(tokens_of(declared, 0)) << "\"\n  status "
                          << written_out.status << ", stderr " << written_out.err;
        }
        return same;
    });
}

// ---- The engine's rows: kept laid out, they read as if written out in full --

using stack_aut::Symbol;

// Symbols of many lengths, two with the same text: the engine keeps each
// column laid out in a room of its own and writes what does not fit there
// symbol by symbol.
const std::string texts[] = {"",
                             "a",
                             "a",
                             "bb",
                             "\\beta",
                             std::string(15, 'f'),
                             std::string(16, 'g'),
                             std::string(120, 'h'),
                             std::string(700, 'i'),
                             std::string(2500, 'j')};

std::vector<Symbol> symbols(std::size_t from, std::size_t to) {
    std::vector<Symbol> all;
    for (std::size_t i = from; i < to; ++i) {
        all.push_back(texts[i].c_str());
    }
    return all;
}

enum class Move { push, push_two, pop, rewrite, down, up, right, left, end };

struct Action {
    Move move;
    Symbol a, b;
};

// The walk that the rule program's one state performs, one action a step; it
// is made in the parent and inherited by the child that runs it.
std::vector<Action> script;
std::size_t next_action;

void scripted() {
    using namespace stack_aut;
    const Action& act = script[next_action++];
    switch (act.move) {
    case Move::push:
        replace(nullptr, string1(act.a));
        break;
    case Move::push_two:
        replace(nullptr, string2(act.a, act.b));
        break;
    case Move::pop:
        replace(act.a, nullptr);
        break;
    case Move::rewrite:
        replace(act.a, string1(act.b));
        break;
    case Move::down:
        SP_left();
        break;
    case Move::up:
        SP_right();
        break;
    case Move::right:
        IP_right();
        break;
    case Move::left:
        IP_left();
        break;
    case Move::end:
        end_sub();
        break;
    }
}

// The configuration as the walk leaves it, and its row written out in full.
struct Configuration {
    std::vector<Symbol> stack; // from the bottom
    int sp;
    std::vector<Symbol> tape;
    int ip;
};

std::string row(int t, const std::string& control, const Configuration& c) {
    std::string text = "$t_{" + std::to_string(t) + "}$ &" + control + " &$$ &$";
    for (std::size_t i = 0; i < c.stack.size(); ++i) {
        text += std::string(" ") + c.stack[i] + (static_cast<int>(i) == c.sp - 1 ? "{\\SP}" : "");
    }
    text += "$ &$";
    if (c.tape.empty() || c.tape.front() != stack_aut::Begin_input) {
        text += "... ";
    }
    for (std::size_t i = 0; i < c.tape.size(); ++i) {
        text += (static_cast<int>(i) == c.ip ? "{\\IP}" : "") + std::string(c.tape[i]) + " ";
    }
    if (c.tape.empty() || c.tape.back() != stack_aut::End_input) {
        text += "... ";
    }
    return text + "$ & \\\\\n";
}

struct Walk {
    const char* name;
    std::uint64_t seed;
    std::vector<Symbol> tape;  // added to the input
    std::vector<Symbol> stack; // added to the stack; none keeps the tape's markers
    std::vector<Symbol> pool;  // what the walk pushes
    std::size_t height;        // it climbs to this height, then wanders
    int steps;
};

// One action that the configuration allows, applied to it.
Action next(Random& r, const Walk& walk, Configuration& c) {
    const std::size_t height = c.stack.size();
    const bool at_top = c.sp == static_cast<int>(height);
    const bool climbing = height < walk.height;
    struct Choice {
        Move move;
        int weight;
    };
    const Choice choices[] = {
        {Move::push, at_top && height < 1000 ? (climbing ? 8 : 2) : 0},
        {Move::push_two, at_top && height < 999 ? (climbing ? 2 : 1) : 0},
        {Move::pop, at_top && height > 1 && !climbing ? 3 : 0},
        {Move::rewrite, at_top && height > 1 ? 1 : 0},
        {Move::down, c.sp > 1 ? (climbing ? 1 : 3) : 0},
        {Move::up, !at_top ? (climbing ? 6 : 3) : 0},
        {Move::right, c.ip < static_cast<int>(c.tape.size()) ? 1 : 0},
        {Move::left, c.ip > 0 ? 1 : 0},
    };
    int total = 0;
    for (const Choice& choice : choices) {
        total += choice.weight;
    }
    int at = r.below(total);
    Move move = Move::end;
    for (const Choice& choice : choices) {
        if (at < choice.weight) {
            move = choice.move;
            break;
        }
        at -= choice.weight;
    }
    Action act{move, r.pick(walk.pool), r.pick(walk.pool)};
    switch (move) {
    case Move::push:
        c.stack.push_back(act.a);
        ++c.sp;
        break;
    case Move::push_two:
        c.stack.push_back(act.a);
        c.stack.push_back(act.b);
        c.sp += 2;
        break;
    case Move::pop:
        act.a = c.stack.back();
        c.stack.pop_back();
        --c.sp;
        break;
    case Move::rewrite:
        act.a = c.stack.back();
        while (act.b == act.a) { // the same symbol would change nothing
            act.b = r.pick(walk.pool);
        }
        c.stack.back() = act.b;
        break;
    case Move::down:
        --c.sp;
        break;
    case Move::up:
        ++c.sp;
        break;
    case Move::right:
        ++c.ip;
        break;
    case Move::left:
        --c.ip;
        break;
    case Move::end:
        break;
    }
    return act;
}

void PrintTo(const Walk& walk, std::ostream* out) { *out << walk.name; }

class EngineRows : public testing::TestWithParam<Walk> {};

TEST_P(EngineRows, ReadAsWrittenOutInFull) {
    static const Walk* walk_in_hand;
    const Walk& walk = GetParam();
    walk_in_hand = &walk;

    Configuration c{{stack_aut::Bottom_of_stack}, 0, walk.tape, 0};
    c.stack.insert(c.stack.end(), walk.stack.begin(), walk.stack.end());
    c.sp = static_cast<int>(c.stack.size());
    if (walk.stack.empty()) {
        c.tape.insert(c.tape.begin(), stack_aut::Begin_input);
        c.tape.push_back(stack_aut::End_input);
    }
    Random r{walk.seed};
    script.clear();
    std::string expected = row(0, "1", c);
    for (int t = 1; t < walk.steps; ++t) {
        script.push_back(next(r, walk, c));
        expected += row(t, "1", c);
    }
    script.push_back({Move::end, nullptr, nullptr});
    expected += row(walk.steps, "", c);

    const test::Outcome got = test::run_function([] {
        stack_aut::init_stack_automaton();
        for (Symbol s : walk_in_hand->tape) {
            stack_aut::add_to_input(s);
        }
        for (Symbol s : walk_in_hand->stack) {
            stack_aut::add_to_stack(s);
        }
        stack_aut::start_stack_automaton(scripted);
    });
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
    // The first row that differs, rather than all of them.
    const std::vector<std::string> want = lines(expected);
    const std::vector<std::string> have = lines(got.out);
    for (std::size_t t = 0; t < want.size() && t < have.size(); ++t) {
        ASSERT_EQ(have[t], want[t]) << "row " << t;
    }
    EXPECT_EQ(have.size(), want.size());
    EXPECT_TRUE(got.out == expected) << "the bytes differ outside the rows";
}

const Walk walks[] = {
    {"ShortSymbolsToTheFullStack", 11, symbols(1, 4), symbols(3, 5), symbols(0, 5), 1000, 3000},
    {"LongSymbolsPastTheLayoutsRoom", 12, symbols(0, 6), {}, symbols(0, 10), 80, 800},
    {"ALongFullTape",
     13,
     [] {
         std::vector<Symbol> tape;
         for (std::size_t i = 0; i < 98; ++i) {
             tape.push_back(texts[i % 8].c_str());
         }
         return tape;
     }(),
     {},
     symbols(0, 6),
     30,
     600},
};

INSTANTIATE_TEST_SUITE_P(Walks, EngineRows, testing::ValuesIn(walks),
                         [](const testing::TestParamInfo<Walk>& p) { return p.param.name; });

} // namespace

const stack_aut::State stack_aut::state[] = {scripted, nullptr};

int stack_aut::user_state_has_changed() { return 0; }

void stack_aut::print_user_state() {}

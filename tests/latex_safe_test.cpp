// LaTeX safe subset: what a trace may hold, the shipped programs' texts, and the list the reference
// gives.
#include "latex_safe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using text::check_latex;
using text::Latex_fault;
using text::Latex_mode;

// A file that cannot be opened gives an empty string and no error here. The callers notice: the
// programs' test by its least counts, the reference's test by the heading it then fails to find.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(LatexSafe, RefusesWhatCouldReadWriteLoopOrBreakTheDocument) {
    // The local name text hides the namespace of that name, yet text::Latex_check in the loop
    // still resolves, since a name before :: is looked up among namespaces, types and templates
    // only.
    constexpr Latex_mode math = Latex_mode::math, text = Latex_mode::text;
    struct Case {
        const char* text;
        Latex_mode mode;
        // Whether "%s" may stand in the text. "LOAD %s" passes with it, while "%s" without it is
        // refused as a special. It lets through no other percent sign: "100%" is refused even with
        // it.
        bool hole;
        Latex_fault fault;
        const char* piece;
    };
    // The same text can pass in one mode and fail in the other: "\beta" is a command for math
    // only. Names are matched whole, so "\betax" is not "\beta" with a letter after it. Where a
    // text has several faults the first is expected, as "\def" in "\def\x{\x}\x".
    const Case cases[] = {
        {"Z_0", math, false, Latex_fault::none, ""},
        {"\\beta_{1}^{2}", math, false, Latex_fault::none, ""},
        {"\\mathrm{AB}", math, false, Latex_fault::none, ""},
        {"\\text{x y}", math, false, Latex_fault::none, ""},
        {":=", math, false, Latex_fault::none, ""},
        {"the a's, (b) [c] < d > 1+2=3 ; ! ?", text, false, Latex_fault::none, ""},
        {"LOAD %s", text, true, Latex_fault::none, ""},
        {"\\textbf{%s} \\# \\$ \\% \\& \\_ \\{ \\} \\cent", text, true, Latex_fault::none, ""},
        {"\\ensuremath{\\alpha}", text, false, Latex_fault::none, ""},
        {"\\input{/etc/hostname}", math, false, Latex_fault::command, "\\input"},
        {"\\immediate\\write", text, false, Latex_fault::command, "\\immediate"},
        {"\\def\\x{\\x}\\x", math, false, Latex_fault::command, "\\def"},
        {"\\catcode", math, false, Latex_fault::command, "\\catcode"},
        {"\\csname", text, false, Latex_fault::command, "\\csname"},
        {"\\openout", math, false, Latex_fault::command, "\\openout"},
        {"\\betax", math, false, Latex_fault::command, "\\betax"},
        {"\\beta", text, false, Latex_fault::command, "\\beta"},
        {"\\\\", math, false, Latex_fault::command, "\\\\"},
        {"a\\", text, false, Latex_fault::command, "\\"},
        {"x#", math, false, Latex_fault::special, "#"},
        {"$x$", text, false, Latex_fault::special, "$"},
        {"100%", text, true, Latex_fault::special, "%"},
        {"%s", text, false, Latex_fault::special, "%"},
        {"a&b", math, false, Latex_fault::special, "&"},
        {"x_1", text, false, Latex_fault::special, "_"},
        {"x^1", text, false, Latex_fault::special, "^"},
        {"{x", math, false, Latex_fault::brace, "{"},
        {"x}", text, false, Latex_fault::brace, "}"},
        {"Z_", math, false, Latex_fault::script, "_"},
        {"a^^5cinput", math, false, Latex_fault::script, "^"},
        {"a_\\mathrm{x}", math, false, Latex_fault::script, "_"},
        {"a_b_c", math, false, Latex_fault::two_scripts, "_"},
        {"a_{b}_c", math, false, Latex_fault::two_scripts, "_"},
        {"\\mathrm x", math, false, Latex_fault::argument, "\\mathrm"},
        {"\\ensuremath{%s}", text, true, Latex_fault::hole, "%s"},
    };
    for (const Case& c : cases) {
        const text::Latex_check got = check_latex(c.text, c.mode, c.hole);
        EXPECT_EQ(got.fault, c.fault) << c.text;
        EXPECT_EQ(got.piece, c.piece) << c.text;
    }
    // A brace group nested beyond what is followed is refused, not overrun.
    EXPECT_EQ(check_latex(std::string(100, '{') + std::string(100, '}'), math).fault,
              Latex_fault::brace);
}

// A C++ literal's bytes: its escapes read.
std::string unescaped(const std::string& literal) {
    std::string bytes;
    // The character after a backslash is taken as it stands, which is right for an escaped
    // backslash or quote: the source's "\\beta" gives "\beta". An escape such as \n would give the
    // letter n.
    for (std::size_t i = 0; i < literal.size(); ++i) {
        bytes += literal[i] == '\\' && i + 1 < literal.size() ? literal[++i] : literal[i];
    }
    return bytes;
}

// Every symbol's text and every output of the two shipped C++ programs, read from their
// sources, passes as it is; so do the engine's markers.
TEST(LatexSafe, TheShippedProgramsTextsPassAsTheyAre) {
    // Finds the first text of a declaration and those after a comma in the same one. An escaped
    // character is matched as a pair, so an escaped quote does not end the text. Group 1 is the
    // text, escapes still in it.
    const std::regex symbol(R"re((?:const char |, )\w+\[\] = "((?:[^"\\]|\\.)*)")re");
    // Group 1 is the format. Group 2 is the operand when it is a literal, and stays unmatched when
    // the operand is a name.
    const std::regex output(R"re(output\("((?:[^"\\]|\\.)*)", (?:"((?:[^"\\]|\\.)*)"|\w+)\))re");
    struct Program {
        std::string source;
        // The least number of matches expected. Without them, sources written in a form the
        // patterns miss would pass with nothing checked.
        std::size_t symbols, outputs;
    };
    const Program programs[] = {
        {SOURCE_DIR "/examples/anbncn/anbncn_rules.cpp", 5, 13},
        {SOURCE_DIR "/src/assignment/assignment_rules.cpp", 35, 8},
    };
    for (const Program& p : programs) {
        const std::string code = read_file(p.source);
        std::size_t symbols = 0, outputs = 0;
        // The iterator and its matches point into code, so code has to be a named string that
        // outlives the loop.
        for (std::sregex_iterator m(code.begin(), code.end(), symbol), end; m != end; ++m) {
            const std::string text = unescaped((*m)[1]);
            EXPECT_EQ(check_latex(text, Latex_mode::math).fault, Latex_fault::none) << text;
            ++symbols;
        }
        for (std::sregex_iterator m(code.begin(), code.end(), output), end; m != end; ++m) {
            const std::string format = unescaped((*m)[1]);
            EXPECT_EQ(check_latex(format, Latex_mode::text, true).fault, Latex_fault::none)
                << format;
            if ((*m)[2].matched) {
                const std::string operand = unescaped((*m)[2]);
                // The operand is held to the math rules although its format is held to the text
                // rules, so "\beta" may be an operand but not a part of the format.
                EXPECT_EQ(check_latex(operand, Latex_mode::math).fault, Latex_fault::none)
                    << operand;
            }
            ++outputs;
        }
        // The sources read as expected: every text was seen.
        EXPECT_GE(symbols, p.symbols) << p.source;
        EXPECT_GE(outputs, p.outputs) << p.source;
    }
    for (const char* marker : {"Z_0", "\\cent", "\\$"}) {
        EXPECT_EQ(check_latex(marker, Latex_mode::math).fault, Latex_fault::none) << marker;
    }
}

// The reference lists exactly the commands allowed.
TEST(LatexSafe, TheReferenceListsTheCommands) {
    const std::string doc = read_file(SOURCE_DIR "/docs/rule-files.md");
    const std::size_t from = doc.find("### LaTeX in texts");
    ASSERT_NE(from, std::string::npos);
    // The section runs to the next heading of two signs; one of three does not match and stays
    // inside. With no such heading the count is still huge, and substr takes the rest.
    const std::string section = doc.substr(from, doc.find("\n## ", from) - from);
    std::set<std::string> listed, allowed;
    // Matches a command in backquotes, either a run of letters or one other character, and
    // captures it without its backslash: "beta" or "%". The names from latex_command are compared
    // in that form.
    const std::regex command(R"re(`\\([A-Za-z]+|[^A-Za-z`])`)re");
    const std::size_t list = section.find("The commands:");
    ASSERT_NE(list, std::string::npos);
    // The list ends at the first blank line, so commands quoted later in the section do not count
    // as listed.
    const std::string commands = section.substr(list, section.find("\n\n", list) - list);
    for (std::sregex_iterator m(commands.begin(), commands.end(), command), end; m != end; ++m) {
        listed.insert((*m)[1]);
    }
    for (std::size_t i = 0; !text::latex_command(i).empty(); ++i) {
        allowed.insert(std::string(text::latex_command(i)));
    }
    // Equal sets fail both ways, for a command allowed but not listed and for one listed but not
    // allowed. Order and repeats do not matter.
    EXPECT_EQ(listed, allowed);
}

} // namespace

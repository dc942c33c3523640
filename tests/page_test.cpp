// The trace page as a program writes it: the run's status and errors kept, and a page that is
// whole, or reported as cut short. What the page shows is tested in a browser
// (page_browser_test.py).
#include "run_child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

bool is_whole_page(const std::string& out) {
    const std::string start = "<!DOCTYPE html>\n";
    const std::string end = "</html>\n";
    return out.rfind(start, 0) == 0 && out.size() >= end.size() &&
           out.compare(out.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> with(const std::vector<std::string>& mode,
                              const std::vector<std::string>& args) {
    std::vector<std::string> all = mode;
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

std::string semicolons(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += "; ";
    }
    return all;
}

// A run as a test asks for it: the program, its arguments and one variable of its
// environment ("NAME=VALUE"), or none.
struct Traced {
    const char* program;
    std::vector<std::string> args;
    const char* env;
    std::string end; // the page's record of how the run ended
};

test::Outcome run_with(const Traced& run, const std::vector<std::string>& mode) {
    const std::string variable = run.env != nullptr ? run.env : "";
    const std::size_t is = variable.find('=');
    const std::string name = variable.substr(0, is);
    if (is != std::string::npos) {
        setenv(name.c_str(), variable.c_str() + is + 1, 1);
    }
    const test::Outcome got = test::run_program(run.program, with(mode, run.args));
    if (is != std::string::npos) {
        unsetenv(name.c_str());
    }
    return got;
}

// However the run ends, the page is whole, says how it ended, and the status and errors
// are the run's.
TEST(Page, KeepsTheRunsStatusAndErrors) {
    const std::string budget_spent =
        "end: {status: 4, signal: 0, error: \"\", budget: 50, loop: -1}";
    const Traced runs[] = {
        {ASSIGNMENT_TRACE,
         {},
         nullptr,
         "end: {status: 0, signal: 0, error: \"\", budget: 0, loop: -1}"},
        {ASSIGNMENT_TRACE,
         {"--input", "; X Y := I K ;"},
         nullptr,
         "end: {status: 1, signal: 0, error: \"\", budget: 0, loop: -1}"},
        {ASSIGNMENT_TRACE,
         {"--input", "; X Y"},
         nullptr,
         "end: {status: 2, signal: 0, error: \"examining input beyond its end\", budget: 0, loop: "
         "-1}"},
        {ASSIGNMENT_TRACE,
         {"--input", semicolons(99)},
         nullptr,
         "end: {status: 2, signal: 0, error: \"input buffer overflow while adding \\\\$\", "
         "budget: 0, loop: -1}"},
        {ANBNCN_TRACE,
         {},
         nullptr,
         "end: {status: 0, signal: 0, error: \"\", budget: 0, loop: -1}"},
        {ANBNCN_TRACE,
         {"--input", "a b b"},
         nullptr,
         "end: {status: 1, signal: 0, error: \"\", budget: 0, loop: -1}"},
        {MARKUP_TRACE,
         {},
         nullptr,
         "end: {status: 0, signal: 0, error: \"\", budget: 0, loop: -1}"},
        // A run that never ends, stopped by its budget.
        {MARKUP_TRACE, {"--max-steps", "50"}, "MARKUP_TRACE_FOREVER=1", budget_spent},
        {ASSIGNMENT_TRACE, {"--max-steps", "50"}, nullptr, budget_spent},
    };
    for (const Traced& run : runs) {
        const test::Outcome plain = run_with(run, {});
        const test::Outcome page = run_with(run, {"--html"});
        const std::string what = std::string(run.program) + " " + std::to_string(run.args.size());
        EXPECT_EQ(page.status, plain.status) << what;
        EXPECT_EQ(page.err, plain.err) << what;
        EXPECT_TRUE(is_whole_page(page.out)) << what;
        EXPECT_NE(page.out.find("\n" + run.end + ",\ncomplete: true};\n"), std::string::npos)
            << what;
    }
}

// What a rule program writes to standard output itself goes to standard error, as it
// is and in turn with the run's messages, and the page is the one it would be without.
TEST(Page, KeepsARuleProgramsOwnOutputOffThePage) {
    const std::string said = "<u>said</u> between the rows";
    const Traced quiet{MARKUP_TRACE, {"--input", "<b>&\"x\""}, nullptr, ""};
    const std::string variable = "MARKUP_TRACE_SAY=" + said;
    const Traced saying{MARKUP_TRACE, {"--input", "<b>&\"x\""}, variable.c_str(), ""};
    const test::Outcome plain = run_with(saying, {});
    ASSERT_NE(plain.out.find("\n" + said + " \\\\\n"), std::string::npos);
    const test::Outcome page = run_with(saying, {"--html"});
    const test::Outcome quiet_page = run_with(quiet, {"--html"});
    EXPECT_EQ(page.status, 2);
    EXPECT_EQ(page.err, said + " \\\\\nCompiler error: no Rule found\n");
    EXPECT_TRUE(page.out == quiet_page.out);
    EXPECT_EQ(quiet_page.err, "Compiler error: no Rule found\n");
}

// However much the run writes to standard error, all of it reaches standard error as it
// was written: here a megabyte before the first row.
TEST(Page, AndDocumentReadMuchStandardErrorAlongTheRows) {
    setenv("MARKUP_TRACE_NOISE", "1048576", 1);
    const test::Outcome plain = test::run_program(MARKUP_TRACE, {});
    ASSERT_EQ(plain.err.size(), 1048576u);
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--html"}, {"--document"}, {"--document", "--changes"}}) {
        const test::Outcome got = test::run_program(MARKUP_TRACE, mode);
        EXPECT_EQ(got.status, 0) << mode[0];
        EXPECT_TRUE(got.err == plain.err) << mode[0];
        EXPECT_EQ(got.out.rfind(mode[0] == "--html" ? "<!DOCTYPE html>" : "\\documentclass", 0),
                  0u);
    }
    unsetenv("MARKUP_TRACE_NOISE");
}

// A file that can take no more, as a full disk: the part written is not passed off as the
// whole, the program says why and ends with status 3.
TEST(Page, CutShortIsReported) {
    constexpr rlim_t room = 8192;
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--html"}, {"--document"}, {"--document", "--changes"}}) {
        const test::Outcome got = test::detail::run(test::Stdout::capture, false, [&] {
            const rlimit size{room, room};
            setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, SIG_IGN);
            std::vector<char*> argv{const_cast<char*>(ASSIGNMENT_TRACE)};
            for (const std::string& arg : mode) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(ASSIGNMENT_TRACE, argv.data());
            std::_Exit(127);
        });
        EXPECT_EQ(got.status, 3) << mode[0];
        EXPECT_EQ(got.err, "write error: File too large\n") << mode[0];
        EXPECT_EQ(got.out.size(), room) << mode[0];
    }
}

// The viewer, its style and its elements of one run stand in every page of one run byte
// for byte as in src/viewer, once each: the page is built with the files' text, whatever
// characters they hold. The elements' file begins with a comment of its own.
TEST(Page, CarriesTheViewerAsItIs) {
    for (const char* file :
         {VIEWER_DIR "/viewer.js", VIEWER_DIR "/viewer.css", VIEWER_DIR "/run.html"}) {
        std::FILE* in = std::fopen(file, "rb");
        ASSERT_NE(in, nullptr) << file;
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(in);
        if (text.rfind("<!--", 0) == 0) {
            text.erase(0, text.find('\n') + 1);
            ASSERT_EQ(text.rfind("<section", 0), 0u) << file;
        }
        for (const char* program : {ASSIGNMENT_TRACE, ANBNCN_TRACE}) {
            const std::string page = test::run_program(program, {"--html"}).out;
            const std::size_t at = page.find(text);
            EXPECT_NE(at, std::string::npos) << file << " in " << program;
            EXPECT_EQ(page.find(text, at + 1), std::string::npos) << file << " in " << program;
        }
    }
}

} // namespace

// The trace page as a program writes it: the run's status and errors kept, and a page that is
// whole, or reported as cut short. What the page shows is tested in a browser
// (page_browser_test.py).
#include "page.h"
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

struct Traced {
    const char* program;
    std::vector<std::string> args;
};

// However the run ends, the page is whole and the status and errors are the run's.
TEST(Page, KeepsTheRunsStatusAndErrors) {
    const Traced runs[] = {
        {ASSIGNMENT_TRACE, {}},                            // normal end
        {ASSIGNMENT_TRACE, {"--input", "; X Y := I K ;"}}, // KO
        {ASSIGNMENT_TRACE, {"--input", "; X Y"}},          // compiler error
        {ASSIGNMENT_TRACE, {"--input", semicolons(99)}},   // overflow while loading
        {ANBNCN_TRACE, {}},                                // OK
        {ANBNCN_TRACE, {"--input", "a b b"}},              // KO
        {MARKUP_TRACE, {}},
    };
    for (const Traced& run : runs) {
        const test::Outcome plain = test::run_program(run.program, run.args);
        const test::Outcome page = test::run_program(run.program, with({"--html"}, run.args));
        EXPECT_EQ(page.status, plain.status) << run.program;
        EXPECT_EQ(page.err, plain.err) << run.program;
        EXPECT_TRUE(is_whole_page(page.out)) << run.program;
    }
}

// The run's standard error is read along with its rows, so no amount of it stalls the
// run: here a megabyte before the first row reaches standard output.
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

// A run stopped by a signal: the page is whole and says so, as the document does.
TEST(Page, OfARunStoppedBySignalEndsCleanly) {
    const test::Outcome got = test::run_function([] {
        static const trace_driver::Program program{.name = "assignment-trace"};
        std::exit(trace_page::write(
            program,
            [] {
                std::fputs("$t_{0}$ & \\\\\n$t_{1}$ &2", stdout);
                std::fflush(stdout);
                std::raise(SIGKILL);
            },
            nullptr, 0));
    });
    EXPECT_TRUE(is_whole_page(got.out));
    EXPECT_EQ(got.err, "assignment-trace: the run was stopped by signal 9\n");
    EXPECT_EQ(got.status, 128 + SIGKILL);
}

} // namespace

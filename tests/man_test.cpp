// Manual pages: every option of --help in its page; the pages read with man once installed.
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The program to run, the name that man is asked for and --version prints, and the page's file in
// the build folder.
struct Page {
    const char* program;
    const char* name;
    std::string source;
};

const Page pages[] = {
    {ASSIGNMENT, "assignment", BINARY_DIR "/man/assignment.1"},
    {ASSIGNMENT_TRACE, "assignment-trace", BINARY_DIR "/man/assignment-trace.1"},
    {ANBNCN_TRACE, "anbncn-trace", BINARY_DIR "/man/anbncn-trace.1"},
    {TWO_SA, "2sa", BINARY_DIR "/man/2sa.1"},
};

// "--batch" as roff writes it.
std::string roff(const std::string& option) {
    std::string text;
    for (const char c : option) {
        text += c == '-' ? "\\-" : std::string(1, c);
    }
    return text;
}

TEST(ManPages, NameEveryOptionOfHelpAndTheVersionTheProgramShows) {
    for (const Page& page : pages) {
        const std::string source = test::read_file(page.source);
        ASSERT_FALSE(source.empty()) << page.source;
        if (std::string(page.name) == "assignment") {
            continue; // it takes no options and prints the trace whatever it is given
        }
        const test::Outcome help = test::run_program(page.program, {"--help"});
        std::vector<std::string> options;
        for (const std::string& line : test::lines(help.out)) {
            // An option's line starts with exactly two blanks and two dashes; lines indented
            // deeper are passed over. For "  --input TEXT" the next blank is at 9, so 7 characters
            // from 2 are kept: "--input". With no blank the rest of the line is kept.
            if (line.rfind("  --", 0) == 0) {
                options.push_back(line.substr(2, line.find(' ', 2) - 2));
            }
        }
        // Guards against a changed layout of the help, which would leave no options to look for
        // and let the test pass.
        EXPECT_GE(options.size(), 6u) << page.name;
        // The newline or blank required after the name keeps an option from passing because a
        // longer one begins the same way.
        for (const std::string& option : options) {
            // An entry of the list of options: the option alone, or with its argument.
            const bool listed =
                source.find(".TP\n.B " + roff(option) + "\n") != std::string::npos ||
                source.find(".TP\n.BI " + roff(option) + " ") != std::string::npos;
            EXPECT_TRUE(listed) << page.name << " does not describe " << option;
        }
        const test::Outcome version = test::run_program(page.program, {"--version"});
        EXPECT_EQ(version.out, std::string(page.name) + " " VERSION "\n");
        EXPECT_EQ(version.err, "");
        EXPECT_EQ(version.status, 0);
        EXPECT_NE(source.find("\"stack_aut " VERSION "\""), std::string::npos) << page.name;
    }
}

// A folder of its own that goes when the test ends.
struct Folder {
    std::string path;
    Folder() {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char name[] = "/tmp/man-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { test::run_program("rm", {"-rf", path}); }
};

TEST(ManPages, ReadWithManOnceInstalled) {
    const Folder prefix;
    const test::Outcome install =
        test::run_program("cmake", {"--install", BINARY_DIR, "--prefix", prefix.path});
    ASSERT_EQ(install.status, 0) << install.err;
    for (const Page& page : pages) {
        // env sets the variables for man alone: a fixed language and width, and a search path with
        // only the pages just installed. With --warnings, faults in formatting reach standard
        // error, which must stay empty.
        const test::Outcome got = test::run_program("env", {"LC_ALL=C", "MANWIDTH=80",
                                                            "MANPATH=" + prefix.path + "/share/man",
                                                            "man", "--warnings", page.name});
        EXPECT_EQ(got.status, 0) << page.name;
        EXPECT_EQ(got.err, "") << page.name;
        std::string title;
        // The page opens with its title in capitals, so "2sa" has to give "2SA(1)" at the very
        // start. The cast matters because toupper is undefined for negative values.
        for (const char c : std::string(page.name)) {
            title += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(got.out.rfind(title + "(1)", 0), 0u) << got.out.substr(0, 80);
    }
}

TEST(ManPages, AreInTheDebianPackage) {
    const Folder out;
    const test::Outcome pack = test::run_program(
        "cpack", {"--config", BINARY_DIR "/CPackConfig.cmake", "-G", "DEB", "-B", out.path});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    // The shell is needed to expand the pattern. The folder is passed as $0, apart from the
    // command's text, so its characters are not read as shell code.
    const test::Outcome contents =
        test::run_program("sh", {"-c", "dpkg-deb -c \"$0\"/*.deb", out.path});
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const Page& page : pages) {
        // The newline right after ".1" asks for the page uncompressed: an entry ending in ".1.gz"
        // would not match.
        EXPECT_NE(contents.out.find("./usr/share/man/man1/" + std::string(page.name) + ".1\n"),
                  std::string::npos)
            << page.name;
    }
}

} // namespace

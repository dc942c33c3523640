// Many inputs in one run: the table whole, line by line the same as single runs, and its statuses.
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// ---- Runs with pipes and limits of the test's own ------------------------------------

// The program started with its standard input and output on pipes held here, its
// standard error in a file and no other descriptor open; `setup` runs in it before exec.
struct Started {
    pid_t pid;
    int in;  // its standard input
    int out; // its standard output
    std::FILE* err;
};

Started start(const Args& args, void (*setup)() = nullptr) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    std::FILE* err = std::tmpfile();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(fileno(err), 2);
        close_range(3, ~0U, 0);
        alarm(120); // the child must not hang the suite
        if (setup != nullptr) {
            setup();
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        std::_Exit(127);
    }
    close(in[0]);
    close(out[1]);
    return Started{pid, in[1], out[0], err};
}

// The next line the program writes, without its "\n", or what came of it when none
// comes within 10 seconds.
std::string read_line(const Started& started) {
    std::string line;
    for (char c = 0; c != '\n';) {
        pollfd ready{started.out, POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1 || read(started.out, &c, 1) != 1) {
            return line + "<nothing more within 10 s>";
        }
        line += c;
    }
    line.pop_back();
    return line;
}

void write_text(const Started& started, const std::string& text) {
    ASSERT_EQ(write(started.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Ends its input, reads the rest of its output and waits for it.
test::Outcome finish(Started& started) {
    close(started.in);
    test::Outcome got{};
    char chunk[4096];
    for (ssize_t n; (n = read(started.out, chunk, sizeof chunk)) > 0;) {
        got.out.append(chunk, static_cast<std::size_t>(n));
    }
    close(started.out);
    int raw = 0;
    waitpid(started.pid, &raw, 0);
    got.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::rewind(started.err);
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, started.err)) > 0;) {
        got.err.append(chunk, n);
    }
    std::fclose(started.err);
    return got;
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

// A result goes out as soon as its line and those before it are done, while the next
// line has not come yet.
TEST(Batch, ReadsStandardInputAsItComes) {
    Started tool = start({ASSIGNMENT_TRACE, "--batch", "-", "--tsv"});
    EXPECT_EQ(read_line(tool), "line\tinput\tresult\trows\tdetail");
    write_text(tool, "XY := JK\n");
    EXPECT_EQ(read_line(tool), "1\tXY := JK\taccepted\t101\tLOAD I_0; CALL FLOAT; STO R_0");
    write_text(tool, "# skipped\n\nXY := IK\n");
    EXPECT_EQ(read_line(tool), "4\tXY := IK\trejected\t83\tno coercion for type B_0");
    write_text(tool, "XY :=");
    const test::Outcome got = finish(tool);
    EXPECT_EQ(got.out, "5\tXY :=\trejected\t55\tidentifier missing\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// ---- Limits, closed descriptors and the ways the tool ends ------------------------

// What the started program is given before exec; a setup cannot hold state of its own.
rlim_t files_limit;
rlim_t processes_limit;
void limit_files() {
    const rlimit limit{files_limit, files_limit};
    setrlimit(RLIMIT_NOFILE, &limit);
}
// The limit counts the processes of the user, so the program runs as one that has none.
constexpr uid_t nobody = 65534;
void limit_processes() {
    const rlimit limit{processes_limit, processes_limit};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0 || setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
        setuid(nobody) != 0) {
        std::_Exit(126);
    }
}
// Whether `nobody` may run the program on the file: not where the build lies below a
// directory only its owner may enter, as one made by mktemp -d.
bool nobody_can_run(const char* program, const std::string& file) {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool can = setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0 &&
                         access(program, X_OK) == 0 && access(file.c_str(), R_OK) == 0;
        std::_Exit(can ? 0 : 1);
    }
    int raw = 0;
    return pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}
void close_input() { close(0); }
// Standard error closed, whose number the file then takes, and no room for /dev/null.
void close_errors_and_limit_files() {
    close(2);
    limit_files();
}

// The processes of `uid`, other than zombies.
std::size_t processes_of(uid_t uid) {
    std::size_t count = 0;
    DIR* proc = opendir("/proc");
    for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        const std::string status = "/proc/" + std::string(entry->d_name) + "/status";
        const std::string text = entry->d_name[0] >= '1' && entry->d_name[0] <= '9'
                                     ? test::read_file(status)
                                     : std::string();
        count += text.find("\nUid:\t" + std::to_string(uid) + "\t") != std::string::npos &&
                 text.find("State:\tZ") == std::string::npos;
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return count;
}

// Under a limit of descriptors or processes the workers that can be had do it all; only
// when not one can be had does the batch give up.
TEST(Batch, UnderLimitsFewerWorkersDoAllTheLines) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors and processes of its own";
#endif
    const std::string table = test::read_file(golden("batch_statements.table"));
    const std::string header = table.substr(0, table.find('\n') + 1);
    const File words("ok\nko\nok\n");
    chmod(words.path.c_str(), 0644); // for another user
    const File unreadable_first("XY JK\nXY := JK\n");
    const std::string fixture_table =
        "line  input                     result           rows  detail\n"
        "   1  ok                        accepted            3  OUT ok\n"
        "   2  ko                        rejected            3  no ko here\n"
        "   3  ok                        accepted            3  OUT ok\n"
        "3 inputs: 2 accepted, 1 rejected, 0 compiler errors, 0 unreadable\n";
    // The program holds 0, 1 and 2, the file, /dev/null, and two pipe ends for each worker,
    // which needs four for a moment.
    struct Case {
        const char* what;
        const char* program;
        std::string file;
        void (*setup)();
        rlim_t limit;
        int status;
        std::string err;
        std::string out;
    };
    const Case cases[] = {
        {"16 descriptors", ASSIGNMENT_TRACE, statements, limit_files, 16, 65, "", table},
        {"one worker", ASSIGNMENT_TRACE, statements, limit_files, 9, 65, "", table},
        {"no pipe", ASSIGNMENT_TRACE, statements, limit_files, 8, 71,
         "assignment-trace: pipe: Too many open files\n", header},
        {"no /dev/null", ASSIGNMENT_TRACE, statements, limit_files, 4, 71,
         "assignment-trace: /dev/null: Too many open files\n", header},
        {"no /dev/null for a closed standard error", ASSIGNMENT_TRACE, statements,
         close_errors_and_limit_files, 3, 71, "", header},
        // What is done before the batch gives up is printed.
        {"no /dev/null after a line that cannot be read", ASSIGNMENT_TRACE, unreadable_first.path,
         limit_files, 4, 71, "assignment-trace: /dev/null: Too many open files\n",
         header +
             "   1  XY JK                     unreadable          0  identifier right after an "
             "identifier 'JK' at column 4\n"},
        // The program itself and one worker.
        {"two processes", ASSIGNMENT_TRACE, statements, limit_processes, 2, 65, "", table},
        {"two processes, a worker for each line", BATCH_FIXTURE, words.path, limit_processes, 2, 0,
         "", fixture_table},
        {"one process", ASSIGNMENT_TRACE, statements, limit_processes, 1, 71,
         "assignment-trace: fork: Resource temporarily unavailable\n", header},
    };
    for (const Case& each : cases) {
        if (each.setup == limit_processes) {
            if (geteuid() != 0) {
                std::printf("skipped without root, which can run the program as another user: %s\n",
                            each.what);
                continue;
            }
            if (!nobody_can_run(each.program, each.file)) {
                std::printf("skipped: another user cannot reach the program or its file: %s\n",
                            each.what);
                continue;
            }
            processes_limit = each.limit + processes_of(nobody);
        }
        files_limit = each.limit;
        Started tool = start({each.program, "--batch", each.file}, each.setup);
        const test::Outcome got = finish(tool);
        EXPECT_EQ(got.out, each.out) << each.what;
        EXPECT_EQ(got.err, each.err) << each.what;
        EXPECT_EQ(got.status, each.status) << each.what;
    }
}

// A closed standard input is no file at all, not an empty one.
TEST(Batch, ClosedStandardInputCannotBeRead) {
    Started tool = start({ASSIGNMENT_TRACE, "--batch", "-"}, close_input);
    const test::Outcome got = finish(tool);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "assignment-trace: cannot read standard input: Bad file descriptor\n");
    EXPECT_EQ(got.status, 66);
}

// Kills what is left of the children of this process.
void kill_children() {
    DIR* proc = opendir("/proc");
    for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        const std::string stat =
            entry->d_name[0] >= '1' && entry->d_name[0] <= '9'
                ? test::read_file("/proc/" + std::string(entry->d_name) + "/stat")
                : std::string();
        // The parent's id is the second field after the name in parentheses.
        const std::size_t after_name = stat.rfind(") ");
        if (after_name != std::string::npos &&
            std::stol(stat.substr(after_name + 4)) == static_cast<long>(getpid())) {
            kill(static_cast<pid_t>(std::stol(entry->d_name)), SIGKILL);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}

void output_full() { dup2(open("/dev/full", O_WRONLY), 1); }
void rules_as_value() { setenv("BATCH_FIXTURE_RULES", "value", 1); }

// Whatever ends the tool, its workers end with it: it kills and reaps them itself, an idle
// worker ends when its input does, and when the tool is killed outright the kernel kills a
// busy one. This process takes in the orphans of its descendants, so that a worker left
// behind shows as a child of its own.
TEST(Batch, NoWorkerOutlivesTheTool) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::string many;
    for (int i = 0; i < 20000; ++i) {
        many += "XY := JK\n";
    }
    const File big(many);
    const std::string header = "line\tinput\tresult\trows\tdetail";
    const std::string first = "1\tXY := JK\taccepted\t101\tLOAD I_0; CALL FLOAT; STO R_0";
    const Args piped = {ASSIGNMENT_TRACE, "--batch", "-", "--tsv"};
    // The second line's run goes on for hours: only its worker's end can end it.
    const Args busy = {BATCH_FIXTURE, "--batch", "-", "--tsv", "--max-steps", "1000000000000"};
    struct Case {
        const char* what;
        Args args;
        void (*setup)();
        int signal;  // sent once the first line's result has come; 0: none
        bool reaped; // by the tool itself, before it ends
        int status;
    };
    const Case cases[] = {
        {"standard input ends", piped, nullptr, 0, true, 0},
        {"SIGTERM", piped, nullptr, SIGTERM, true, 143},
        {"SIGINT", piped, nullptr, SIGINT, true, 130},
        {"SIGHUP", piped, nullptr, SIGHUP, true, 129},
        {"SIGKILL", piped, nullptr, SIGKILL, false, 137},
        {"SIGTERM during a run", busy, rules_as_value, SIGTERM, true, 143},
        {"SIGKILL during a run", busy, rules_as_value, SIGKILL, false, 137},
        {"a write error",
         {ASSIGNMENT_TRACE, "--batch", big.path, "--tsv"},
         output_full,
         0,
         true,
         3},
        {"standard output closed by head",
         {"/bin/sh", "-c", "\"$0\" --batch \"$1\" --tsv | head -2", ASSIGNMENT_TRACE, big.path},
         nullptr,
         0,
         true,
         0},
    };
    for (const Case& each : cases) {
        Started tool = start(each.args, each.setup);
        if (each.setup != output_full) {
            EXPECT_EQ(read_line(tool), header) << each.what;
        }
        if (each.args == piped) {
            write_text(tool, "XY := JK\n");
            EXPECT_EQ(read_line(tool), first) << each.what;
        } else if (each.args == busy) {
            write_text(tool, "ok\n");
            EXPECT_EQ(read_line(tool), "1\tok\taccepted\t3\tOUT ok") << each.what;
            write_text(tool, "loop\n");
            usleep(100000);
        }
        if (each.signal != 0) {
            kill(tool.pid, each.signal);
        }
        const test::Outcome got = finish(tool);
        EXPECT_EQ(got.status, each.status) << each.what;
        if (each.args[0] == "/bin/sh") {
            EXPECT_EQ(got.out, first + "\n") << each.what;
        }
        // A worker the tool did not reap is a child here now, alive or a zombie.
        int left = 0;
        for (int tries = 0; tries < 500; ++tries) {
            const pid_t orphan = waitpid(-1, nullptr, WNOHANG);
            if (orphan < 0 && errno == ECHILD) {
                break;
            }
            if (orphan > 0) {
                ++left;
            } else {
                usleep(10000);
            }
        }
        if (waitpid(-1, nullptr, WNOHANG) != -1) {
            ADD_FAILURE() << each.what << ": workers still alive after 5 s";
            kill_children();
        }
        if (each.reaped) {
            EXPECT_EQ(left, 0) << each.what << ": workers not reaped by the tool";
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The children of process `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        const std::string stat =
            entry->d_name[0] >= '1' && entry->d_name[0] <= '9'
                ? test::read_file("/proc/" + std::string(entry->d_name) + "/stat")
                : std::string();
        const std::size_t after_name = stat.rfind(") ");
        if (after_name != std::string::npos && stat[after_name + 2] != 'Z' &&
            std::stol(stat.substr(after_name + 4)) == static_cast<long>(parent)) {
            children.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return children;
}

// Workers that die while they wait for lines take none with them: a line sent to a dead
// worker never ran there, and runs in another.
TEST(Batch, LinesSentToWorkersThatDiedWaitingStillRun) {
    Started tool = start({ASSIGNMENT_TRACE, "--batch", "-", "--tsv"});
    EXPECT_EQ(read_line(tool), "line\tinput\tresult\trows\tdetail");
    write_text(tool, "XY := JK\n");
    EXPECT_EQ(read_line(tool), "1\tXY := JK\taccepted\t101\tLOAD I_0; CALL FLOAT; STO R_0");
    const std::vector<pid_t> workers = children_of(tool.pid);
    EXPECT_FALSE(workers.empty());
    for (const pid_t worker : workers) {
        kill(worker, SIGKILL);
    }
    for (int tries = 0; tries < 200 && !children_of(tool.pid).empty(); ++tries) {
        usleep(5000);
    }
    write_text(tool, "XY := IK\nXY := JK\n");
    EXPECT_EQ(read_line(tool), "2\tXY := IK\trejected\t83\tno coercion for type B_0");
    EXPECT_EQ(read_line(tool), "3\tXY := JK\taccepted\t101\tLOAD I_0; CALL FLOAT; STO R_0");
    const test::Outcome got = finish(tool);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// A detail longer than a result keeps is cut where it ends, and says so with "...", in
// the table and in tab-separated values.
TEST(Batch, ADetailCutEndsInDots) {
    const std::string long_output(2100, 'L');
    const File rules("automaton long\nsymbols a\nset as = a\nalphabet as\n"
                     "state start\n  IP Begin_input -> IP right, go read\n"
                     "state read\n  IP a -> IP right, go read\n"
                     "  IP End_input -> output \"" +
                     long_output + "\", OK\n");
    const File words("a\n");
    const std::string kept = std::string(2048, 'L') + "...";
    const test::Outcome tsv =
        test::run_program(TWO_SA, {rules.path, "--batch", words.path, "--tsv"});
    EXPECT_EQ(tsv.out, "line\tinput\tresult\trows\tdetail\n1\ta\taccepted\t4\t" + kept + "\n");
    const test::Outcome table = test::run_program(TWO_SA, {rules.path, "--batch", words.path});
    EXPECT_EQ(lines(table.out).at(1),
              "   1  a                         accepted            4  " + kept);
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
        {{"--tsv"}, "assignment-trace: --tsv needs --batch or --against\n"},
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

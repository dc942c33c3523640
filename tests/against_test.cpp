// --against: planted mistakes found at their first word, checked word by word with single runs.
#include "run_child.h"
#include "trace_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string anbncn = std::string(SOURCE_DIR) + "/examples/anbncn/anbncn.2sa";

std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

// An executable file of `text`, a shell script.
std::string write_program(const std::string& name, const std::string& text) {
    const std::string path = write_file(name, "#!/bin/sh\n" + text);
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
}

// anbncn.2sa with one line of its rules written otherwise.
std::string planted(const std::string& name, const std::string& line, const std::string& instead) {
    std::string text = test::read_file(anbncn);
    const std::size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    text.replace(at, line.size(), instead);
    return write_file(name, text);
}

// Every word over a b c of length 0 to `up_to`, in the order a check runs them.
std::vector<std::string> words_up_to(std::size_t up_to) {
    std::vector<std::string> all{""};
    for (std::size_t from = 0; all.back().size() < up_to || from < all.size();) {
        const std::string w = all[from++];
        if (w.size() == up_to) {
            break;
        }
        for (const char c : {'a', 'b', 'c'}) {
            all.push_back(w + c);
        }
    }
    return all;
}

// A line of tab-separated values, field by field.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

// A result as a batch gives it: the result and, for an accepted word, the code.
std::string as_batch_gives(const std::string& line) {
    const std::vector<std::string> fields = fields_of(line);
    return fields.size() < 5         ? line
           : fields[2] == "accepted" ? fields[2] + " " + fields[4]
                                     : fields[2];
}

// The results of `words` (the empty word aside) as a program's batch gives them.
std::vector<std::string> batch_results(const std::vector<std::string>& program,
                                       const std::vector<std::string>& words) {
    std::string lines;
    for (const std::string& w : words) {
        lines += w + "\n";
    }
    const std::string list = write_file("words.txt", lines);
    std::vector<std::string> args(program.begin() + 1, program.end());
    for (const char* arg : {"--batch", list.c_str(), "--tsv"}) {
        args.emplace_back(arg);
    }
    const test::Outcome got = test::run_program(program[0].c_str(), args);
    std::vector<std::string> results;
    for (const std::string& line : test::lines(got.out)) {
        results.push_back(as_batch_gives(line));
    }
    results.erase(results.begin()); // the header
    return results;
}

struct Mistake {
    const char* name;
    const char* line;
    const char* instead;
    const char* first; // the first word on which it goes wrong
    const char* kind;  // how the report sums it up
};

const Mistake mistakes[] = {
    {"accepts_fewer_c", "  IP End_input, SP Top_counter          -> OK",
     "  IP End_input                          -> OK", "aabbc",
     "accepts 3 words it should reject, the shortest aabbc"},
    {"counts_no_b", "  IP b, SP not Bottom_of_stack          -> IP right, SP left, go count_b_1",
     "  IP b, SP not Bottom_of_stack          -> IP right, go count_b_1", "abc",
     "rejects 2 words it should accept, the shortest abc"},
    {"skips_twice", "  IP Begin_input                        -> IP right, go count_a_1",
     "  IP Begin_input                        -> IP right, IP right, go count_a_1", "",
     "stops with an error in the run on 9839 words where the reference rejects, the empty "
     "word first"},
};

TEST(Against, FindsEachPlantedMistakeAtItsFirstWord) {
    const std::string anbncn_trace = ANBNCN_TRACE;
    for (const Mistake& m : mistakes) {
        const std::string student = planted(std::string(m.name) + ".2sa", m.line, m.instead);
        const test::Outcome got = test::run_program(TWO_SA, {student, "--against", anbncn});
        EXPECT_EQ(got.status, 1) << m.name << got.err;
        const std::vector<std::string> report = test::lines(got.out);
        ASSERT_GE(report.size(), 2u) << m.name;
        EXPECT_EQ(report[1], "first disagreement: " +
                                 std::string(*m.first != '\0' ? m.first : "the empty word"))
            << m.name;
        EXPECT_NE(got.out.find(student + " " + m.kind), std::string::npos) << m.name << got.out;

        // The single runs of both differ on that word.
        const test::Outcome mine = test::run_program(TWO_SA, {student, "--word", m.first});
        const test::Outcome theirs = test::run_program(ANBNCN_TRACE, {"--word", m.first});
        EXPECT_NE(mine.status, theirs.status) << m.name;

        // And on every word before it the two batches give the same results.
        std::vector<std::string> before;
        for (const std::string& w : words_up_to(std::string(m.first).size())) {
            if (w == m.first) {
                break;
            }
            if (!w.empty()) {
                before.push_back(w);
            }
        }
        if (!before.empty()) {
            EXPECT_EQ(batch_results({TWO_SA, student}, before),
                      batch_results({anbncn_trace}, before))
                << m.name;
        }
    }
}

TEST(Against, EqualProgramsAgreeOnEveryWordUpToTen) {
    for (const std::vector<std::string>& program :
         {std::vector<std::string>{TWO_SA, anbncn}, {ANBNCN_TRACE}}) {
        std::vector<std::string> args(program.begin() + 1, program.end());
        for (const char* arg : {"--against", anbncn.c_str(), "--up-to", "10"}) {
            args.emplace_back(arg);
        }
        const test::Outcome got = test::run_program(program[0].c_str(), args);
        const std::string name = program.size() > 1 ? anbncn : "anbncn-trace";
        EXPECT_EQ(got.out, "88573 words checked: every word of length 0 to 10\n" + name + " and " +
                               anbncn + " agree on all of them\n");
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
    }
}

// A program run through its batch gives the same report.
TEST(Against, AProgramAsReferenceGivesTheSameDisagreements) {
    const std::string student = planted("fewer_c.2sa", mistakes[0].line, mistakes[0].instead);
    const test::Outcome by_file =
        test::run_program(TWO_SA, {student, "--against", anbncn, "--tsv", "--show", "5"});
    const test::Outcome by_program =
        test::run_program(TWO_SA, {student, "--against", ANBNCN_TRACE, "--tsv", "--show", "5"});
    EXPECT_EQ(by_program.out, by_file.out);
    EXPECT_EQ(by_program.status, 1);
    EXPECT_EQ(by_file.out, "word\tresult\treference\tdetail\treference detail\n"
                           "aabbc\taccepted\trejected\t\tfewer c than a\n"
                           "aaabbbc\taccepted\trejected\t\tfewer c than a\n"
                           "aaabbbcc\taccepted\trejected\t\tfewer c than a\n");
}

// A program that crashes, exits or never ends on a word gets that result, and the check
// goes on over the other words.
TEST(Against, ACrashOrARunThatNeverEndsIsThatWordsResult) {
    const std::string words = write_file("words.2sa", R"(automaton words
symbols ok ko fatal crash exit loop noise
set all = ok ko fatal crash exit loop noise
alphabet all
state skip
  always -> IP right, go decide
state decide
  IP ok -> output "OUT %s" ok, OK
  IP noise -> output "OUT %s" noise, OK
  IP ko -> output "no %s here" ko, KO
  IP loop -> IP left, go skip
)");
    const test::Outcome got = test::run_program(
        BATCH_FIXTURE, {"--against", words, "--up-to", "1", "--show", "10", "--max-steps", "50"});
    // The word loop never ends in either, which is no disagreement.
    EXPECT_EQ(got.out, "8 words checked: every word of length 0 to 1\n"
                       "first disagreement: crash\n"
                       "  batch-fixture: crashed (stopped by signal 6)\n"
                       "  " +
                           words +
                           ": an error in the run (no Rule found)\n"
                           "disagreement: exit\n"
                           "  batch-fixture: crashed (exit status 3)\n"
                           "  " +
                           words +
                           ": an error in the run (no Rule found)\n"
                           "2 disagreements in all:\n"
                           "  batch-fixture crashes on 2 words where the reference stops with "
                           "an error in the run, the shortest crash\n");
    EXPECT_EQ(got.status, 1);
}

// A word's result in a check is its line of a batch: an output whose format is empty is
// no code, as its row shows none, and a run that spends its budget says only that, however
// much code came before. So a rule file agrees with itself run through its batch.
TEST(Against, AWordsResultIsItsLineOfABatch) {
    const std::string quiet = write_file("quiet.2sa", R"(automaton quiet
symbols a b
set ab = a b
alphabet ab
state start
  IP Begin_input -> IP right, go read
state read
  IP a -> output "A", IP right, go read
  IP b -> output "", IP right, go read
  IP End_input -> OK
)");
    const std::string loud = write_file("loud.2sa", R"(automaton loud
symbols a b
set ab = a b
alphabet ab
state start
  IP Begin_input -> IP right, go read
state read
  IP a -> output "a long piece of output text, forty bytes", IP right, go read
  IP b -> output "loop forever, saying this every step", push b, go read
  IP End_input -> OK
)");
    const std::string quiet_program = write_file(
        "quiet-trace", "#!/bin/sh\nexec '" + std::string(TWO_SA) + "' '" + quiet + "' \"$@\"\n");
    ASSERT_EQ(chmod(quiet_program.c_str(), 0755), 0);
    const test::Outcome itself =
        test::run_program(TWO_SA, {quiet, "--against", quiet_program, "--up-to", "4"});
    EXPECT_EQ(itself.out, "31 words checked: every word of length 0 to 4\n" + quiet + " and " +
                              quiet_program + " agree on all of them\n");
    EXPECT_EQ(itself.status, 0);

    // Each word's code as the check reports it is the code of its line of quiet's batch.
    const test::Outcome shown =
        test::run_program(TWO_SA, {quiet, "--against", loud, "--up-to", "3", "--max-steps", "300",
                                   "--tsv", "--show", "100"});
    std::vector<std::string> words;
    std::vector<std::string> results;
    for (const std::string& line : test::lines(shown.out)) {
        // word, result, reference, detail, reference detail; a batch has no empty word.
        const std::vector<std::string> fields = fields_of(line);
        if (fields[0] != "word" && !fields[0].empty()) {
            words.push_back(fields[0]);
            results.push_back(fields[1] + " " + fields[3]);
        }
    }
    ASSERT_EQ(words.size(), 14u) << shown.out;
    EXPECT_EQ(results, batch_results({TWO_SA, quiet}, words));

    const test::Outcome spent = test::run_program(
        TWO_SA, {loud, "--against", quiet, "--up-to", "1", "--max-steps", "300", "--show", "2"});
    std::string expected = "3 words checked: every word of length 0 to 1\n"
                           "first disagreement: a\n"
                           "  LOUD: accepted: a long piece of output text, forty bytes\n"
                           "  QUIET: accepted: A\n"
                           "disagreement: b\n"
                           "  LOUD: did not end within 300 steps\n"
                           "  QUIET: accepted, no code\n"
                           "2 disagreements in all:\n"
                           "  LOUD emits other code for 1 word: a\n"
                           "  LOUD does not end on 1 word where the reference accepts: b\n";
    for (const auto& [name, path] : {std::pair{"LOUD", loud}, std::pair{"QUIET", quiet}}) {
        for (std::size_t at; (at = expected.find(name)) != std::string::npos;) {
            expected.replace(at, std::string(name).size(), path);
        }
    }
    EXPECT_EQ(spent.out, expected);
}

// ---- A program as reference: asked about every word, held to its answers ---------------

// Two rule files whose code is the same for its first 2050 bytes and differs after: a
// reference in process is compared whole; a program as reference, whose batch keeps 2048
// bytes of a detail, is said to agree only that far, while the word its batch cannot be
// asked (the empty word, in a run of its own) is compared whole again.
TEST(Against, CodeIsComparedWholeOrSaidToBeComparedInPart) {
    const std::string same(2050, 'L');
    auto emitting = [&](const char* name, const char* last) {
        return write_file(name, "automaton long\nsymbols a\nset as = a\nalphabet as\n"
                                "state start\n  IP Begin_input -> IP right, go read\n"
                                "state read\n  IP a -> IP right, go read\n"
                                "  IP End_input -> output \"" +
                                    same + last + "\", OK\n");
    };
    const std::string x = emitting("long_x.2sa", "X");
    const std::string y = emitting("long_y.2sa", "Y");
    const std::string y_program =
        write_program("long-y-trace", "exec '" + std::string(TWO_SA) + "' '" + y + "' \"$@\"\n");
    const std::string kept = std::string(2048, 'L') + "...";
    const test::Outcome in_process = test::run_program(TWO_SA, {x, "--against", y, "--up-to", "2"});
    EXPECT_EQ(in_process.out, "3 words checked: every word of length 0 to 2\n"
                              "first disagreement: the empty word\n"
                              "  " +
                                  x + ": accepted: " + kept +
                                  "\n"
                                  "  " +
                                  y + ": accepted: " + kept +
                                  "\n"
                                  "3 disagreements in all:\n"
                                  "  " +
                                  x + " emits other code for 3 words, the empty word first\n");
    EXPECT_EQ(in_process.status, 1);
    const test::Outcome by_program =
        test::run_program(TWO_SA, {x, "--against", y_program, "--up-to", "2"});
    EXPECT_EQ(by_program.out,
              "3 words checked: every word of length 0 to 2\n"
              "first disagreement: the empty word\n"
              "  " +
                  x + ": accepted: " + kept +
                  "\n"
                  "  " +
                  y_program + ": accepted: " + kept +
                  "\n"
                  "1 disagreement in all:\n"
                  "  " +
                  x +
                  " emits other code for 1 word: the empty word\n"
                  "2 words agree only as far as the reference's answer keeps their code, the "
                  "first: \"a\"\n");
    EXPECT_EQ(by_program.err, "");
    EXPECT_EQ(by_program.status, 1);
    // Agreement in part is no agreement, in one line too.
    const test::Outcome alike =
        test::run_program(TWO_SA, {y, "--against", y_program, "--up-to", "2", "--brief"});
    EXPECT_EQ(alike.out,
              y + ": agrees on 1 of 3 words; 2 compared only in part, the first: \"a\"\n");
    EXPECT_EQ(alike.status, 1);
}

// The words a batch has no line for, the empty word and one that starts with "#", which
// a batch takes for a comment, are asked in runs of their own.
TEST(Against, WordsABatchCannotTakeAreAskedInRunsOfTheirOwn) {
    const std::string accepting =
        write_program("accepting", "BATCH_FIXTURE_LETTERS=accepting exec '" +
                                       std::string(BATCH_FIXTURE) + "' \"$@\"\n");
    setenv("BATCH_FIXTURE_LETTERS", "rejecting", 1);
    const test::Outcome got =
        test::run_program(BATCH_FIXTURE, {"--against", accepting, "--up-to", "2"});
    unsetenv("BATCH_FIXTURE_LETTERS");
    EXPECT_EQ(got.out, "7 words checked: every word of length 0 to 2\n"
                       "first disagreement: the empty word\n"
                       "  batch-fixture: accepted, no code\n"
                       "  " +
                           accepting +
                           ": rejected (no letter)\n"
                           "4 disagreements in all:\n"
                           "  batch-fixture accepts 1 word it should reject: the empty word\n"
                           "  batch-fixture rejects 3 words it should accept, the shortest #\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 1);
}

// A reference whose batch reads its lines in a form of its own (a statement) is asked
// about each word in a run of its own, with the word's symbols as tokens: the shipped
// twins agree.
TEST(Against, AReferenceIsGivenTheWordsAsTheProgramReadsThem) {
    const std::string rules = std::string(SOURCE_DIR) + "/src/assignment/assignment.2sa";
    const test::Outcome got =
        test::run_program(TWO_SA, {rules, "--against", ASSIGNMENT_TRACE, "--up-to", "2"});
    EXPECT_EQ(got.out, "813 words checked: every word of length 0 to 2\n" + rules + " and " +
                           ASSIGNMENT_TRACE + " agree on all of them\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// Whether process `pid` is gone, or gone but for its exit status.
bool gone(pid_t pid) {
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t after_name = stat.rfind(") ");
    return after_name == std::string::npos || stat[after_name + 2] == 'Z';
}

// A reference that answers what it was not asked, too little, too late, never or without
// end, or ends badly, is an error that names it, and the check stops; what it starts
// ends with it.
TEST(Against, AReferenceThatDoesNotAnswerAsItShouldIsAnError) {
    const std::string anbncn_trace = ANBNCN_TRACE;
    const std::string started = testing::TempDir() + "started.txt";
    struct Case {
        const char* name;
        std::string on_batch; // what the reference does when asked as a batch
        std::string up_to;
        int status;
        std::string why;
    };
    const std::string its_batch = "'" + anbncn_trace + "' \"$@\"";
    const Case cases[] = {
        {"twice", its_batch + " | sed p", "6", 65,
         "answered what it was not asked: 'line\\x09input\\x09result\\x09rows\\x09detail'"},
        {"segv", its_batch + "; kill -SEGV $$", "6", 65, "was stopped by signal 11"},
        {"exit3", its_batch + "; exit 3", "6", 65, "ended with exit status 3"},
        {"fewer", its_batch + " | head -n 5", "6", 65, "did not answer for every word"},
        {"silent", "exec sleep 100", "6", 65, "did not answer within 5 seconds"},
        {"closes", "exec sleep 100 >&-", "6", 65, "did not answer for every word"},
        {"endless", "exec yes", "6", 65, "answered what it was not asked: 'y'"},
        // More than a socket holds, so that the writes after its end fail.
        {"unread", "exit 0", "9", 65, "did not answer for every word"},
        {"forks", "sleep 1000 & echo $! >>'" + started + "'; exec " + its_batch, "6", 0, ""},
    };
    std::remove(started.c_str());
    for (const Case& each : cases) {
        const std::string reference = write_program(std::string("hostile-") + each.name,
                                                    "case \"$1\" in --batch) " + each.on_batch +
                                                        ";; *) exec " + its_batch + ";; esac\n");
        const test::Outcome got =
            test::run_program(TWO_SA, {anbncn, "--against", reference, "--up-to", each.up_to});
        EXPECT_EQ(got.status, each.status) << each.name << ": " << got.err;
        if (each.status != 0) {
            EXPECT_EQ(got.out, "") << each.name;
            EXPECT_EQ(got.err, "2sa: --against: " + reference + " " + each.why + "\n");
        } else {
            EXPECT_EQ(got.err, "") << each.name;
        }
    }
    const std::vector<std::string> pids = test::lines(test::read_file(started));
    EXPECT_FALSE(pids.empty());
    for (const std::string& pid : pids) {
        EXPECT_TRUE(gone(static_cast<pid_t>(std::stol(pid)))) << "left running: " << pid;
    }
}

// Nothing to write to, or a reference that is no file of its own (a FIFO, a folder), is
// refused at once, in the same words whether one file is checked or a class.
TEST(Against, RefusesAClosedOutputAndAReferenceThatIsNoRegularFile) {
    const std::string fifo = testing::TempDir() + "reference-fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = testing::TempDir();
    for (const auto& [reference, said] :
         {std::pair{fifo, fifo + ": error: cannot read the file: not a regular file\n"},
          std::pair{folder, folder + ": error: cannot read the file: Is a directory\n"}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{anbncn, "--against", reference},
              std::vector<std::string>{"--against", reference, anbncn, anbncn}}) {
            const test::Outcome got = test::run_program(TWO_SA, args);
            EXPECT_EQ(got.err, said) << args[0];
            EXPECT_EQ(got.out, "") << args[0];
            EXPECT_EQ(got.status, 66) << args[0];
        }
    }
    std::remove(fifo.c_str());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{anbncn, "--against", anbncn, "--up-to", "2"},
          {anbncn, "--against", anbncn, "--up-to", "2", "--brief"},
          {"--against", anbncn, "--up-to", "2", anbncn}}) {
        const test::Outcome got = test::run_program(TWO_SA, args, test::Stdout::closed);
        EXPECT_EQ(got.err, "write error: Bad file descriptor\n") << args.back();
        EXPECT_EQ(got.status, 3) << args.back();
    } // Past the file size limit a write fails as any other does.
    const test::Outcome limited = test::run_program(
        TWO_SA, {"--against", anbncn, anbncn, anbncn, anbncn}, test::Stdout::past_size_limit);
    EXPECT_EQ(limited.err, "write error: File too large\n");
    EXPECT_EQ(limited.status, 3);
}

// The check's processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string stat = test::read_file("/proc/" + std::string(entry->d_name) + "/stat");
        const std::size_t after_name = stat.rfind(") ");
        if (after_name != std::string::npos &&
            std::stol(stat.substr(after_name + 4)) == static_cast<long>(parent)) {
            children.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return children;
}

// Whether every process of `pids` sleeps, as a worker does that waits for its next words.
bool all_sleep(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
        const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t after_name = stat.rfind(") ");
        if (after_name == std::string::npos || stat[after_name + 2] != 'S') {
            return false;
        }
    }
    return true;
}

// A worker of the check that dies while it waits for its next words is replaced: the
// check is stopped, its one worker finishes its words and waits, is killed, and the check
// goes on as if nothing had happened.
TEST(Against, AWorkerThatDiesWhileItWaitsIsReplaced) {
    const std::string copy = write_file("copy.2sa", test::read_file(anbncn));
    const std::string out = testing::TempDir() + "replaced.txt";
    std::fflush(nullptr);
    const pid_t tool = fork();
    if (tool == 0) {
        // One processor, so one worker.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<std::size_t>(sched_getcpu()), &one);
        sched_setaffinity(0, sizeof one, &one);
        freopen(out.c_str(), "w", stdout);
        alarm(300);
        execl(TWO_SA, TWO_SA, copy.c_str(), "--against", anbncn.c_str(), "--up-to", "11",
              static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    std::vector<pid_t> workers;
    for (int tries = 0; tries < 3000 && workers.empty(); ++tries) {
        usleep(10000);
        workers = children_of(tool);
    }
    kill(tool, SIGSTOP);
    // Its words done, the worker waits to be sent more: seen asleep twice, 50 ms apart.
    for (int tries = 0; tries < 6000; ++tries) {
        if (all_sleep(workers)) {
            usleep(50000);
            if (all_sleep(workers)) {
                break;
            }
        }
        usleep(10000);
    }
    for (const pid_t worker : workers) {
        kill(worker, SIGKILL);
    }
    usleep(100000);
    kill(tool, SIGCONT);
    int raw = 0;
    waitpid(tool, &raw, 0);
    EXPECT_FALSE(workers.empty()) << "the check had no worker";
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    EXPECT_EQ(test::read_file(out), "265720 words checked: every word of length 0 to 11\n" + copy +
                                        " and " + anbncn + " agree on all of them\n");
}

TEST(Against, RefusesWhatItCannotCheck) {
    const std::string broken =
        write_file("broken.2sa", "automaton broken\nstate s\n  IP x -> OK\n");
    const std::string other = write_file("other.2sa", "automaton other\nsymbols x\nset xs = x\n"
                                                      "alphabet xs\nstate s\n  IP x -> OK\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{anbncn, "--against", other},
         64,
         "2sa: --against: " + other + " is written with other input symbols than " + anbncn + ": " +
             anbncn + " reads a b c; " + other + " reads x\n"},
        {{anbncn, "--against", anbncn, "--up-to", "99"},
         64,
         "2sa: --up-to: not a number from 0 to 98: '99'\n"},
        {{anbncn, "--against", anbncn, "--up-to", "30"},
         64,
         "2sa: --against: more than 100000000 words: lower --up-to or --random\n"},
        {{anbncn, "--against", anbncn, "--up-to", "4", "--random", "5", "--max-length", "4"},
         64,
         "2sa: --random: no word is longer than --up-to 4 and at most --max-length 4\n"},
        {{anbncn, "--show", "2"}, 64, "2sa: --show needs --against\n"},
        {{anbncn, "--against", testing::TempDir() + "none.2sa"}, 66, ""},
        {{anbncn, "--against", broken}, 65, ""},
    };
    for (const Case& each : cases) {
        const test::Outcome got = test::run_program(TWO_SA, each.args);
        EXPECT_EQ(got.out, "") << each.args.back();
        EXPECT_EQ(got.status, each.status) << each.args.back();
        if (!each.err.empty()) {
            EXPECT_EQ(got.err, each.err);
        }
    }
}

// A teacher's check: one line for each file, a file with problems its own line.
TEST(Against, ManyFilesOneLineEach) {
    const std::string student = planted("class_1.2sa", mistakes[0].line, mistakes[0].instead);
    const std::string broken =
        write_file("class_2.2sa", "automaton broken\nstate s\n  IP x -> OK\n");
    const std::string list =
        write_file("class.txt", anbncn + "\n# absent\n" + student + "\n" + broken + "\n");
    const test::Outcome got =
        test::run_program(TWO_SA, {"--against", anbncn, "--up-to", "6", "--batch", list});
    EXPECT_EQ(got.out, anbncn + ": agrees on 1093 words\n" + student +
                           ": disagrees on 1 of 1093 words, first on \"aabbc\": accepted, no "
                           "code; the reference: rejected (fewer c than a)\n" +
                           broken +
                           ": has problems, not checked; the first: 3:6: error: unknown symbol "
                           "or register 'x'\n"
                           "3 files: 1 agrees, 1 disagrees, 1 has problems\n");
    EXPECT_EQ(got.status, 1);
}

// A file written with other input symbols than the reference is its own line, which says
// which, and the check of the others goes on.
TEST(Against, ManyFilesOneWithOtherSymbols) {
    const std::string other = write_file("class_other.2sa", "automaton other\nsymbols x y\n"
                                                            "set xs = x y\nalphabet xs\nstate s\n"
                                                            "  always -> OK\n");
    const test::Outcome got =
        test::run_program(TWO_SA, {"--against", anbncn, "--up-to", "3", other, anbncn});
    EXPECT_EQ(got.out, other + ": reads x y; the reference reads a b c, not checked\n" + anbncn +
                           ": agrees on 40 words\n"
                           "2 files: 1 agrees, 0 disagree, 1 reads other symbols\n");
    EXPECT_EQ(got.status, 1);
}

// Every option with a value takes it in the class's check too, wherever it stands.
TEST(Against, ManyFilesTakeEveryOptionsValue) {
    const std::string student = planted("class_3.2sa", mistakes[0].line, mistakes[0].instead);
    const test::Outcome got =
        test::run_program(TWO_SA, {"--against", anbncn, "--show", "2", "--max-steps", "500",
                                   "--up-to", "6", student});
    EXPECT_EQ(got.out, student + ": disagrees on 1 of 1093 words, first on \"aabbc\": accepted, "
                                 "no code; the reference: rejected (fewer c than a)\n"
                                 "1 file: 0 agree, 1 disagrees\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 1);
}

// The options of a class check, and its refusals: a table with --tsv, a file's further
// disagreements and all of its problems with --show, the command line's own faults 64,
// a list that cannot be read 66.
TEST(Against, ClassCheckOptionsAndRefusals) {
    const std::string student = planted("class_4.2sa", mistakes[0].line, mistakes[0].instead);
    const std::string broken =
        write_file("class_5.2sa", "automaton broken\nstate s\n  IP x -> OK\n");
    const std::string sheet = "file\tverdict\twords\tfirst counterexample\treference "
                              "result\tfile result\tdetail\n";
    const std::string other = write_file("class_6.2sa", "automaton other\nsymbols a x\n"
                                                        "set xs = a x\nalphabet xs\nstate s\n"
                                                        "  always -> OK\n");
    // A class with every kind of line: one that loops, one that errs in its run, one
    // that goes wrong first on the empty word, one that cannot be read.
    const std::string count_b = "  IP b, SP not Bottom_of_stack          -> IP right, SP left, go "
                                "count_b_1";
    const std::string loops =
        planted("class_loops.2sa", count_b, "  IP b, SP not Bottom_of_stack -> IP left, go back_1");
    write_file("class_loops.2sa",
               test::read_file(loops) + "state back_1\n  always -> IP right, go count_b_1\n");
    const std::string errs = planted(
        "class_errs.2sa", count_b, "  IP b, SP not Bottom_of_stack -> push Counter, go count_b_1");
    const std::string all = write_file("class_all.2sa", "automaton all\nsymbols a b c\nset xs = "
                                                        "a b c\nalphabet xs\nstate s\n  always -> "
                                                        "OK\n");
    const std::string absent = testing::TempDir() + "class_absent.2sa";
    const std::string more = write_file("class_more.2sa", "automaton more\nsymbols a b c Z\nset "
                                                          "xs = a b c Z\nalphabet xs\nstate s\n  "
                                                          "always -> OK\n");
    // A program that takes Z as a token, a symbol of its stack, which its --word does not read.
    const std::string stacks_z =
        write_program("class_stacks_z", "[ \"$1 $2\" = \"--input Z\" ] && exit 4\nexec " +
                                            std::string(ANBNCN_TRACE) + " \"$@\"\n");
    // A file of 26 symbols that assignment-trace reads each: too many words up to length 6.
    std::string letters;
    for (char c = 'A'; c <= 'Z'; ++c) {
        letters += std::string(c == 'A' ? "" : " ") + c;
    }
    const std::string many = write_file(
        "class_many.2sa", "automaton many\nsymbols " + letters + "\nset xs = " + letters +
                              "\nalphabet xs\nstate s\n  always -> OK\n");
    // A program whose batch ends at once: a worker that asks it says so, and the class stops.
    const std::string no_batch =
        write_program("class_no_batch", "[ \"$1\" = --batch ] && exit 3\nexec " +
                                            std::string(ANBNCN_TRACE) + " \"$@\"\n");
    struct Class_case {
        std::vector<std::string> args;
        bool stdin_closed;
        std::string out;
        std::string err;
        int status;
    };
    const Class_case cases[] = {
        {{"--against", anbncn, "--up-to", "4", anbncn, student, loops, errs, all, broken, absent,
          other},
         false,
         anbncn + ": agrees on 121 words\n" + student + ": agrees on 121 words\n" + loops +
             ": disagrees on 18 of 121 words, first on \"ab\": loops (row 5 is row 3 again); the "
             "reference: rejected (no c after the b's)\n" +
             errs +
             ": disagrees on 18 of 121 words, first on \"ab\": an error in the run (stack "
             "overflow while pushing A); the reference: rejected (no c after the b's)\n" +
             all +
             ": disagrees on 120 of 121 words, first on the empty word: accepted, no code; the "
             "reference: rejected (the word is empty)\n" +
             broken +
             ": has problems, not checked; the first: 3:6: error: unknown symbol or register "
             "'x'\n" +
             absent + ": cannot be read: No such file or directory\n" + other +
             ": reads a x; the reference reads a b c, not checked\n"
             "8 files: 2 agree, 3 disagree, 1 has problems, 1 cannot be read, 1 reads other "
             "symbols\n",
         "",
         1},
        {{"--against", stacks_z, "--up-to", "4", student, more, other},
         false,
         student + ": agrees on 121 words\n" + more +
             ": reads a b c Z; the reference does not read Z, not checked\n" + other +
             ": reads a x; the reference does not read x, not checked\n"
             "3 files: 1 agrees, 0 disagree, 2 read other symbols\n",
         "",
         1},
        {{"--against", ASSIGNMENT_TRACE, "--up-to", "6", many, student},
         false,
         many + ": not checked: more than 100000000 words: lower --up-to or --random\n" + student +
             ": reads a b c; the reference does not read a b c, not checked\n"
             "2 files: 0 agree, 0 disagree, 1 reads other symbols, 1 has too many words\n",
         "",
         1},
        {{"--against", no_batch, "--up-to", "4", student, anbncn},
         false,
         "",
         "2sa: --against: " + no_batch + " did not answer for every word\n",
         65},
        {{"--against", anbncn, "--up-to", "17", student},
         false,
         "",
         "2sa: --against: more than 100000000 words: lower --up-to or --random\n",
         64},
        {{"--against", anbncn, "--up-to", "6", "--tsv", anbncn, student, broken},
         false,
         sheet + anbncn + "\tagrees\t1093\t\t\t\tagrees on 1093 words\n" + student +
             "\tdisagrees\t1093\taabbc\trejected (fewer c than a)\taccepted, no "
             "code\tdisagrees on 1 of 1093 words, first on \"aabbc\": accepted, no code; the "
             "reference: rejected (fewer c than a)\n" +
             broken +
             "\thas problems\t\t\t\t\thas problems, not checked; the first: 3:6: error: "
             "unknown symbol or register 'x'\n",
         "3 files: 1 agrees, 1 disagrees, 1 has problems\n",
         1},
        {{"--against", anbncn, "--up-to", "7", "--show", "3", student, broken},
         false,
         student +
             ": disagrees on 2 of 3280 words, first on \"aabbc\": accepted, no code; the "
             "reference: rejected (fewer c than a)\n"
             "  then on \"aaabbbc\": accepted, no code; the reference: rejected (fewer c than "
             "a)\n" +
             broken +
             ": has problems, not checked; the first: 3:6: error: unknown symbol or register "
             "'x'\n"
             "  3:6: error: unknown symbol or register 'x'\n"
             "    IP x -> OK\n"
             "       ^\n"
             "2 files: 0 agree, 1 disagrees, 1 has problems\n",
         "",
         1},
        // A program as reference is asked which of a file's symbols it reads.
        {{"--against", ANBNCN_TRACE, "--up-to", "4", other, student},
         false,
         other + ": reads a x; the reference does not read x, not checked\n" + student +
             ": agrees on 121 words\n"
             "2 files: 1 agrees, 0 disagree, 1 reads other symbols\n",
         "",
         1},
        {{"--against", anbncn, "--brief", "--show", "2", student},
         false,
         "",
         "2sa: --show cannot be given with --brief: a class check's --brief is a line a file "
         "and no more\n",
         64},
        {{"--against", anbncn, "--html", "--tsv", student},
         false,
         "",
         "2sa: --html cannot be given with --tsv\n",
         64},
        {{"--against", ANBNCN_TRACE, "--document", student},
         false,
         "",
         "2sa: --against: --document needs a rule file as the reference\n",
         64},
        {{"--against", anbncn, "--input", "a", student},
         false,
         "",
         "2sa: a class check (--against before the files) does not take '--input'\n",
         64},
        {{"--against", anbncn, "--up-to", "6"},
         false,
         "",
         "2sa: --against: no file to check: name them after the options, or list them in "
         "--batch LIST\n",
         64},
        {{"--against", anbncn, "--batch", testing::TempDir()},
         false,
         "",
         "2sa: --batch: " + testing::TempDir() + ": a folder, not a list of files\n",
         66},
        {{"--against", anbncn, "--batch", testing::TempDir() + "no_list.txt"},
         false,
         "",
         "2sa: --batch: cannot read " + testing::TempDir() +
             "no_list.txt: No such file or directory\n",
         66},
        {{"--against", anbncn, "--batch", "-"}, true, "", "", 66},
    };
    for (const Class_case& each : cases) {
        const test::Outcome got =
            test::run_program(TWO_SA, each.args, test::Stdout::capture, each.stdin_closed);
        EXPECT_EQ(got.out, each.out) << each.args[3];
        if (!each.stdin_closed) {
            EXPECT_EQ(got.err, each.err) << each.args[3];
        }
        EXPECT_EQ(got.status, each.status) << each.args[3];
    }
}

// A class's list has no limit of its own: every one of 4,101 entries is checked, a list
// past 1 MiB is read whole, and options may be many. Its paths are from its own folder.
TEST(Against, ClassListsOfAnySizeFromTheirFolder) {
    const std::string folder = testing::TempDir() + "class_folder/";
    mkdir(folder.c_str(), 0755);
    write_file("class_folder/same.2sa", test::read_file(anbncn));
    std::string list(1 << 20, '#');
    list += "\n";
    for (int i = 0; i < 4101; ++i) {
        list += "same.2sa\n";
    }
    write_file("class_folder/list.txt", list);
    std::vector<std::string> args = {"--against", anbncn, "--up-to", "0"};
    for (int i = 0; i < 40; ++i) {
        args.insert(args.end(), {"--seed", "1"});
    }
    args.insert(args.end(), {"--batch", folder + "list.txt"});
    const test::Outcome got = test::run_program(TWO_SA, args);
    const std::vector<std::string> lines = test::lines(got.out);
    ASSERT_EQ(lines.size(), 4102u) << got.err;
    EXPECT_EQ(lines[4100], folder + "same.2sa: agrees on 1 words");
    EXPECT_EQ(lines[4101], "4101 files: 4101 agree, 0 disagree");
    EXPECT_EQ(got.status, 0);
}

// The report names both files, and a path's bytes that would act on a terminal are shown
// as escapes, in the sheet of a disagreement as in the line of an agreement.
TEST(Against, ThePathsInTheReportAreEscaped) {
    const std::string odd = write_file("odd\x1b[31m.2sa", test::read_file(anbncn));
    const std::string shown = testing::TempDir() + "odd\\x1b[31m.2sa";
    const test::Outcome agrees = test::run_program(TWO_SA, {odd, "--against", odd, "--up-to", "2"});
    EXPECT_EQ(agrees.out, "13 words checked: every word of length 0 to 2\n" + shown + " and " +
                              shown + " agree on all of them\n");
    const std::string student = planted("odd_student.2sa", mistakes[0].line, mistakes[0].instead);
    const test::Outcome differs =
        test::run_program(TWO_SA, {student, "--against", odd, "--up-to", "5"});
    EXPECT_EQ(differs.out.find('\x1b'), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("\n  " + shown + ": rejected"), std::string::npos) << differs.out;
}

// Random words are drawn from the seed: the same seed, the same words.
TEST(Against, RandomWordsComeFromTheSeed) {
    const std::string student = planted("random.2sa", mistakes[2].line, mistakes[2].instead);
    auto check = [&](const char* seed) {
        return test::run_program(TWO_SA,
                                 {student, "--against", anbncn, "--up-to", "3", "--random", "2000",
                                  "--max-length", "12", "--seed", seed, "--tsv", "--show", "100"});
    };
    const test::Outcome one = check("7");
    EXPECT_EQ(check("7").out, one.out);
    EXPECT_NE(check("8").out, one.out);
    // Every word of up to three letters first, then those drawn, of four to twelve.
    const std::vector<std::string> lines = test::lines(one.out);
    ASSERT_EQ(lines.size(), 101u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t length = lines[i].find('\t');
        EXPECT_TRUE(i <= 40 ? length <= 3 : length > 3 && length <= 12) << lines[i];
    }
}

} // namespace

namespace {

// The rows of a document's table, from its header to its end.
std::vector<std::string> tables(const std::string& document) {
    std::vector<std::string> all;
    for (std::size_t at = 0; (at = document.find("\\endhead\n", at)) != std::string::npos;) {
        at += 9;
        all.push_back(document.substr(at, document.find("\\end{longtable}", at) - at));
    }
    return all;
}

// A class's document: a section a file with its line, and under a file that disagrees
// both runs of its first counterexample, the tables of that file's own document.
TEST(Against, ClassDocumentHasASectionAFile) {
    const std::string student = planted("classdoc.2sa", mistakes[0].line, mistakes[0].instead);
    // A copy where the sections name it as it is: the source tree's path may hold
    // characters the document escapes.
    const std::string reference = write_file("classdoc-reference.2sa", test::read_file(anbncn));
    const test::Outcome got = test::run_program(
        TWO_SA, {"--against", reference, "--up-to", "6", "--document", reference, student});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, reference + ": agrees on 1093 words\n" + student +
                           ": disagrees on 1 of 1093 words, first on \"aabbc\": accepted, no "
                           "code; the reference: rejected (fewer c than a)\n"
                           "2 files: 1 agrees, 1 disagrees\n");
    const std::size_t first = got.out.find("\\section*{" + reference + "}\nagrees on 1093 words");
    const std::size_t second = got.out.find("\\section*{" + student + "}\ndisagrees on 1");
    const std::size_t summary =
        got.out.find("\\section*{Summary}\n2 files: 1 agrees, 1 disagrees\n\\end{document}");
    EXPECT_NE(first, std::string::npos) << got.out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, summary);
    EXPECT_NE(summary, std::string::npos);
    const test::Outcome alone =
        test::run_program(TWO_SA, {student, "--against", reference, "--up-to", "6", "--document"});
    EXPECT_EQ(tables(got.out), tables(alone.out));
    EXPECT_EQ(tables(got.out).size(), 2u);
}

// What 2sa --exercise refuses: a command line it cannot follow (64), a task or starting
// file it cannot read (66), a reference with problems (65).
TEST(Against, ExerciseRefusals) {
    const test::Outcome made = test::run_program(TWO_SA, {"--exercise", anbncn});
    if (made.status == 64) {
        GTEST_SKIP() << "2sa built without the playground: " << made.err;
    }
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.out.rfind("<!DOCTYPE html>", 0), 0u);
    const std::string broken =
        write_file("exercise_broken.2sa", "automaton broken\nstate s\n  IP x -> OK\n");
    const std::string missing = testing::TempDir() + "no_task.md";
    struct Exercise_case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Exercise_case cases[] = {
        {{"--exercise"},
         64,
         "2sa: --exercise: needs REFERENCE: 2sa --exercise REFERENCE [--task TEXT_FILE] "
         "[--start FILE]\n"},
        {{"--exercise", anbncn, "--up-to", "3"},
         64,
         "2sa: --exercise: takes --task TEXT_FILE and --start FILE, not '--up-to'\n"},
        {{"--exercise", anbncn, "--task"}, 64, "2sa: --exercise: missing argument of '--task'\n"},
        {{"--exercise", anbncn, "--task", missing},
         66,
         "2sa: --exercise: cannot read '" + missing + "': No such file or directory\n"},
        {{"--exercise", anbncn, "--start", testing::TempDir()},
         66,
         "2sa: --exercise: cannot read '" + testing::TempDir() + "': not a regular file\n"},
        {{"--exercise", broken}, 65, ""},
    };
    for (const Exercise_case& each : cases) {
        const test::Outcome got = test::run_program(TWO_SA, each.args);
        EXPECT_EQ(got.out, "") << each.args.back();
        EXPECT_EQ(got.status, each.status) << each.args.back();
        if (!each.err.empty()) {
            EXPECT_EQ(got.err, each.err);
        }
    }
}

// Both runs of the first disagreement, one after the other, each as its tool prints it.
TEST(Against, DocumentHoldsBothRunsOfTheFirstDisagreement) {
    const std::string student = planted("both.2sa", mistakes[0].line, mistakes[0].instead);
    // A copy where the titles name it as it is, as above.
    const std::string reference = write_file("both-reference.2sa", test::read_file(anbncn));
    const test::Outcome got =
        test::run_program(TWO_SA, {student, "--against", reference, "--document"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err.rfind("9841 words checked", 0), 0u) << got.err;
    EXPECT_NE(got.out.find("\\section*{" + student + " on aabbc}"), std::string::npos);
    EXPECT_NE(got.out.find("\\section*{" + reference + " on aabbc}"), std::string::npos);
    const std::vector<std::string> rows = tables(got.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], test::run_program(TWO_SA, {student, "--word", "aabbc"}).out);
    EXPECT_EQ(rows[1], test::run_program(ANBNCN_TRACE, {"--word", "aabbc"}).out);
}

// The same side by side as a page: the report on standard error, the page whole with
// both runs under their titles, and a write error as the single page has it. What the
// page shows is checked in a browser (PageInBrowser.Pair).
TEST(Against, PageHoldsBothRunsOfTheFirstDisagreement) {
    const std::string student = planted("pair.2sa", mistakes[0].line, mistakes[0].instead);
    const test::Outcome report = test::run_program(TWO_SA, {student, "--against", anbncn});
    const test::Outcome got = test::run_program(TWO_SA, {student, "--against", anbncn, "--html"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, report.out);
    EXPECT_EQ(got.out.rfind("<!DOCTYPE html>\n", 0), 0u);
    const std::string end =
        "traceViewer.showPage(window.traceData);\n</script>\n</body>\n</html>\n";
    ASSERT_GE(got.out.size(), end.size());
    EXPECT_EQ(got.out.substr(got.out.size() - end.size()), end);
    for (const std::string& title : {student, anbncn}) {
        EXPECT_NE(got.out.find("{title: \"" + title + " on aabbc\", data: {"), std::string::npos)
            << title;
    }
    const test::Outcome full =
        test::run_program(TWO_SA, {student, "--against", anbncn, "--html"}, test::Stdout::dev_full);
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, report.out + "write error: No space left on device\n");
    // Both runs are recorded in process: a program run through its batch cannot be.
    const test::Outcome batch =
        test::run_program(TWO_SA, {student, "--against", ANBNCN_TRACE, "--html"});
    EXPECT_EQ(batch.status, 64);
    EXPECT_EQ(batch.err, "2sa: --against: both runs side by side need a rule file as the "
                         "reference\n");
}

} // namespace

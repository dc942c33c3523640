// Against: the words shared out among workers, a reference read as a rule file or run as a batch.
#include "against.h"

#include "child.h"
#include "document.h"
#include "escape.h"
#include "interpreter.h"
#include "page.h"
#include "reader.h"
#include "tsv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace against {

namespace {

using check::Compact;
using outcome::Kind;
using outcome::Result;
using stack_aut::Symbol;

const trace_driver::Program* described;
void (*program_stack)();
const Options* options;

// Far too large for the stack, and read once.
constinit rule_files::Rule_file reference_file;

constinit check::Side mine{};
constinit check::Side theirs{}; // a rule file's; unused for a program run through its batch
bool by_batch;

void load_program_stack(const void*) { program_stack(); }

void load_reference_stack(const void* self) {
    const auto* file = static_cast<const rule_files::Rule_file*>(self);
    if (file->has_stack) {
        for (const Symbol* s = file->stack; *s != nullptr; ++s) {
            stack_aut::add_to_stack(*s);
        }
    }
}

[[noreturn]] void give_up(const char* lacking) {
    std::fprintf(stderr, "%s: --against: no %s to be had: %s\n", described->name, lacking,
                 std::strerror(errno));
    child::stop_all();
    std::exit(trace_driver::exit_no_process);
}

// ---- An executable reference: its --batch -----------------------------------------

// Its results, word by word, for the words the check runs.
constexpr long most_batch_words = 1000000;
Compact batch_result[most_batch_words];
bool batch_unchecked[most_batch_words]; // the empty word, and a word a batch takes as a comment

const char* batch_argv[8];
char budget_text[24];

void exec_reference(int in, int out) {
    dup2(in, 0);
    dup2(out, 1);
    execv(batch_argv[0], const_cast<char* const*>(batch_argv));
    _exit(127);
}

// A word as a line of the reference's batch, as --word takes it.
struct Word_line {
    char text[check::max_word_text + 1];
    std::size_t length;
};

// False when the word does not fit a line.
bool make_line(const check::Word& w, Word_line& line) {
    if (!check::word_text(mine.alphabet, w, line.text, sizeof line.text - 1)) {
        return false;
    }
    line.length = std::strlen(line.text);
    line.text[line.length++] = '\n';
    return true;
}

char batch_out[1 << 16];

// Runs the reference's batch on `count` words (their numbers in `numbers`, or 0 up when
// null) and hands each word's result to `take`. A word it cannot take is marked.
void run_batch(const long* numbers, long count, void (*take)(long index, const Result&)) {
    batch_argv[0] = options->reference;
    batch_argv[1] = "--batch";
    batch_argv[2] = "-";
    batch_argv[3] = "--tsv";
    batch_argv[4] = "--max-steps";
    std::snprintf(budget_text, sizeof budget_text, "%ld", options->plan.budget);
    batch_argv[5] = budget_text;
    batch_argv[6] = nullptr;
    child::Process process;
    const char* lacking = nullptr;
    if (!child::start(process, exec_reference, lacking)) {
        give_up(lacking);
    }
    fcntl(process.to, F_SETFL, O_NONBLOCK);
    // The lines written and the results read run side by side, so that neither pipe fills.
    long next_word = 0;   // the next to write
    long next_result = 0; // the word the next result is for
    static long pending[most_batch_words];
    long written = 0;
    Word_line line{};
    std::size_t line_at = 0;
    bool have_line = false;
    std::size_t out_length = 0;
    bool header = true;
    for (bool reading = true; reading;) {
        if (!have_line && next_word < count && process.to >= 0) {
            const long n = numbers != nullptr ? numbers[next_word] : next_word;
            const check::Word w = check::word(options->plan, n);
            // A batch has no line for the empty word, and takes one that starts with
            // "#" as a comment.
            have_line = make_line(w, line) && w.length > 0 && line.text[0] != '#';
            if (!have_line) {
                Result unchecked{};
                unchecked.kind = Kind::none;
                take(next_word, unchecked);
            } else {
                pending[written++] = next_word;
            }
            line_at = 0;
            ++next_word;
            continue;
        }
        if (!have_line && next_word == count && process.to >= 0) {
            close(process.to);
            process.to = -1;
        }
        pollfd ends[2] = {{process.from, POLLIN, 0}, {process.to, POLLOUT, 0}};
        const nfds_t n = have_line ? 2 : 1;
        if (poll(ends, n, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            give_up("poll");
        }
        if (n == 2 && ends[1].revents != 0) {
            const ssize_t put = write(process.to, line.text + line_at, line.length - line_at);
            if (put > 0) {
                line_at += static_cast<std::size_t>(put);
                have_line = line_at < line.length;
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                have_line = false;
                next_word = count;
            }
        }
        if (ends[0].revents == 0) {
            continue;
        }
        const ssize_t got =
            read(process.from, batch_out + out_length, sizeof batch_out - out_length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            reading = false;
            continue;
        }
        out_length += static_cast<std::size_t>(got);
        std::size_t start = 0;
        for (std::size_t i = 0; i < out_length; ++i) {
            if (batch_out[i] != '\n') {
                continue;
            }
            if (header) {
                header = false;
            } else if (next_result < written) {
                // A word the reference cannot read as its input ends the check.
                static constinit Result result{};
                if (!tsv::read_line(std::string_view(batch_out + start, i - start), result) ||
                    result.kind == Kind::unreadable) {
                    std::fprintf(stderr, "%s: --against: %s cannot read a word as its input\n",
                                 described->name, options->reference);
                    child::stop_all();
                    std::exit(trace_driver::exit_data);
                }
                take(pending[next_result++], result);
            }
            start = i + 1;
        }
        std::memmove(batch_out, batch_out + start, out_length - start);
        out_length -= start;
    }
    child::finish(process);
    if (next_result < written) {
        std::fprintf(stderr, "%s: --against: %s did not answer for every word\n", described->name,
                     options->reference);
        std::exit(trace_driver::exit_no_process);
    }
}

void keep_compact(long n, const Result& result) {
    batch_unchecked[n] = result.kind == Kind::none;
    batch_result[n] = check::compact(result);
}

check::Shown* shown_results;
void keep_shown(long i, const Result& result) { shown_results[i].reference = result; }

// ---- Words in workers ----------------------------------------------------------

// Both results of a word, or the program's alone where the reference's is known.
Compact reference_compact(long n, const check::Word& w) {
    if (by_batch) {
        return batch_result[n];
    }
    return check::compact(check::run_word(theirs, mine.alphabet, w, options->plan.budget));
}

bool counted(long n) { return !by_batch || !batch_unchecked[n]; }

struct Chunk {
    long from, to;
};

void work(int in, int out) {
    static check::Summary summary;
    for (Chunk chunk; child::read_all(in, &chunk, sizeof chunk);) {
        summary = check::Summary{};
        for (long n = chunk.from; n < chunk.to; ++n) {
            if (!counted(n)) {
                continue;
            }
            const check::Word w = check::word(options->plan, n);
            const Compact program =
                check::compact(check::run_word(mine, mine.alphabet, w, options->plan.budget));
            check::count(summary, n, program, reference_compact(n, w), options->show);
        }
        if (!child::write_all(out, &summary, sizeof summary)) {
            return;
        }
    }
}

// One word alone, in a process of its own: both full results.
void work_on_one(int in, int out) {
    long n = 0;
    if (!child::read_all(in, &n, sizeof n)) {
        return;
    }
    static constinit check::Shown both{};
    const check::Word w = check::word(options->plan, n);
    both.program = check::run_word(mine, mine.alphabet, w, options->plan.budget);
    if (!by_batch) {
        both.reference = check::run_word(theirs, mine.alphabet, w, options->plan.budget);
    }
    child::write_all(out, &both, sizeof both);
}

// The results of word `n`, a crash of the program's run counted as its result.
check::Shown one_word(long n) {
    child::Process process;
    const char* lacking = nullptr;
    if (!child::start(process, work_on_one, lacking)) {
        give_up(lacking);
    }
    static constinit check::Shown both{};
    both = check::Shown{};
    const bool sent = child::send(process, &n, sizeof n);
    const bool whole = sent && child::read_all(process.from, &both, sizeof both);
    const int raw = child::finish(process);
    if (!whole) {
        both.program =
            outcome::crashed(WIFSIGNALED(raw), WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw));
        if (!by_batch) {
            const check::Word w = check::word(options->plan, n);
            both.reference = check::run_word(theirs, mine.alphabet, w, options->plan.budget);
        }
    }
    return both;
}

constexpr std::size_t most_workers = 16;

struct Worker {
    child::Process process;
    Chunk chunk;
    bool busy = false;
};

constinit check::Summary summaries[1 << 12]{};
constinit check::Summary received{};

// Every word of the plan, shared out in chunks; a chunk whose worker died is run again
// a word at a time, each in a process of its own, so the word that kills is found.
check::Summary check_all() {
    const long total = check::words(options->plan);
    // A rule program linked in by name cannot set its user state back: a process a word.
    if (mine.rules->one_run_per_process) {
        check::Summary all;
        for (long n = 0; n < total; ++n) {
            if (counted(n)) {
                const check::Shown both = one_word(n);
                check::count(all, n, check::compact(both.program),
                             by_batch ? batch_result[n] : check::compact(both.reference),
                             options->show);
            }
        }
        return all;
    }
    const std::size_t wanted = child::processors(most_workers);
    const long chunks = std::clamp(total / 512, 1L, static_cast<long>(std::size(summaries)));
    const long per_chunk = (total + chunks - 1) / chunks;
    Worker workers[most_workers];
    std::size_t count = 0;
    for (; count < wanted; ++count) {
        const char* lacking = nullptr;
        if (!child::start(workers[count].process, work, lacking)) {
            if (count == 0) {
                give_up(lacking);
            }
            break;
        }
    }
    long next = 0;
    long done = 0;
    while (done < chunks) {
        for (std::size_t i = 0; i < count; ++i) {
            Worker& worker = workers[i];
            if (worker.busy || next == chunks) {
                continue;
            }
            worker.chunk = {next * per_chunk, std::min(total, (next + 1) * per_chunk)};
            worker.busy = child::send(worker.process, &worker.chunk, sizeof worker.chunk);
            next += worker.busy ? 1 : 0;
        }
        pollfd ends[most_workers];
        for (std::size_t i = 0; i < count; ++i) {
            ends[i] = {workers[i].busy ? workers[i].process.from : -1, POLLIN, 0};
        }
        if (poll(ends, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            give_up("poll");
        }
        for (std::size_t i = 0; i < count; ++i) {
            Worker& worker = workers[i];
            if (!worker.busy || ends[i].revents == 0) {
                continue;
            }
            worker.busy = false;
            const long index = worker.chunk.from / per_chunk;
            ++done;
            if (child::read_all(worker.process.from, &received, sizeof received)) {
                summaries[index] = received;
                continue;
            }
            // The worker died on some word of its chunk: find which, and go on without it.
            child::finish(worker.process);
            summaries[index] = check::Summary{};
            for (long n = worker.chunk.from; n < worker.chunk.to; ++n) {
                if (counted(n)) {
                    const check::Shown both = one_word(n);
                    check::count(summaries[index], n, check::compact(both.program),
                                 by_batch ? batch_result[n] : check::compact(both.reference),
                                 options->show);
                }
            }
            const char* lacking = nullptr;
            if (!child::start(worker.process, work, lacking)) {
                worker.process = child::Process{};
                ends[i].fd = -1;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (workers[i].process.pid > 0) {
            child::finish(workers[i].process);
        }
    }
    check::Summary all;
    for (long c = 0; c < chunks; ++c) {
        check::join(all, summaries[c], options->show);
    }
    return all;
}

constinit check::Shown shown[check::most_shown]{};

// The first disagreement's two runs as a document or a page on standard output, and the
// report on standard error.
int show_both(const check::Summary& summary, const Options& given) {
    const int verdict = check::report(stderr, mine.name, given.reference, mine.alphabet, given.plan,
                                      summary, shown, given.show, false);
    if (summary.shown_count == 0) {
        return verdict;
    }
    const check::Word w = check::word(given.plan, summary.shown[0]);
    static char text[check::max_word_text];
    check::word_text(mine.alphabet, w, text, sizeof text);
    static check::Loading loadings[2];
    static char titles[2][sizeof text + 256];
    const check::Side* sides[2] = {&mine, &theirs};
    trace_document::Titled runs[2];
    for (int i = 0; i < 2; ++i) {
        std::snprintf(titles[i], sizeof titles[i], "%s on %s", sides[i]->name,
                      w.length == 0 ? "the empty word" : text);
        runs[i] = {titles[i],
                   check::run_of(*sides[i], mine.alphabet, w, given.plan.budget, loadings[i])};
    }
    const bool written =
        given.html ? trace_page::write_pair(*described, runs) : trace_document::write_pair(runs);
    if (!written) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return verdict;
}

bool is_executable(const char* path) {
    struct stat about {};
    const std::size_t length = std::strlen(path);
    const bool rule_file = length >= 4 && std::strcmp(path + length - 4, ".2sa") == 0;
    return !rule_file && stat(path, &about) == 0 && S_ISREG(about.st_mode) &&
           access(path, X_OK) == 0;
}

} // namespace

int check_against(const trace_driver::Program& program, void (*load_stack)(),
                  const Options& given) {
    described = &program;
    program_stack = load_stack;
    options = &given;
    const char* name = program.report_name != nullptr ? program.report_name : program.name;
    mine = check::Side{name, program.rules,
                       program.alphabet != nullptr ? program.alphabet : program.vocabulary, nullptr,
                       load_program_stack};
    by_batch = is_executable(given.reference);
    if (!by_batch) {
        switch (rule_files::read_file(given.reference, reference_file, stderr)) {
        case rule_files::Reading::unreadable:
            return trace_driver::exit_no_input;
        case rule_files::Reading::problems:
            return trace_driver::exit_data;
        case rule_files::Reading::ok:
            break;
        }
        theirs = check::Side{given.reference, &reference_file.as_rules,
                             reference_file.has_alphabet ? reference_file.alphabet
                                                         : reference_file.vocabulary,
                             &reference_file, load_reference_stack};
        if (!check::same_alphabet(mine.alphabet, theirs.alphabet)) {
            std::fprintf(stderr, "%s: --against: %s is written with other input symbols than %s\n",
                         program.name, given.reference, name);
            return trace_driver::exit_usage;
        }
    } else if (given.document || given.html) {
        std::fprintf(stderr,
                     "%s: --against: both runs side by side need a rule file as the "
                     "reference\n",
                     program.name);
        return trace_driver::exit_usage;
    } else if (check::words(given.plan) > most_batch_words) {
        std::fprintf(stderr,
                     "%s: --against: a program run through its batch takes at most %ld words; "
                     "lower --up-to or --random\n",
                     program.name, most_batch_words);
        return trace_driver::exit_usage;
    }
    if (by_batch) {
        std::fprintf(stderr,
                     "%s: --against: the empty word is not checked: a batch has no line "
                     "for it\n",
                     program.name);
        run_batch(nullptr, check::words(given.plan), keep_compact);
    }
    const check::Summary summary = check_all();
    for (int i = 0; i < summary.shown_count; ++i) {
        shown[i] = one_word(summary.shown[i]);
    }
    if (by_batch && summary.shown_count > 0) {
        shown_results = shown;
        run_batch(summary.shown, summary.shown_count, keep_shown);
    }
    if (given.document || given.html) {
        return show_both(summary, given);
    }
    const int verdict =
        given.brief ? check::report_line(stdout, name, mine.alphabet, given.plan, summary, shown)
                    : check::report(stdout, name, given.reference, mine.alphabet, given.plan,
                                    summary, shown, given.show, given.tsv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return verdict;
}

} // namespace against

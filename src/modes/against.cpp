// Against: the words shared out among workers, a reference read as a rule file or asked as a
// program.
#include "against.h"

#include "child.h"
#include "document.h"
#include "escape.h"
#include "interpreter.h"
#include "page.h"
#include "page_code.h"
#include "problems.h"
#include "reader.h"
#include "reading.h"
#include "tsv.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
using check::Form;
using outcome::Kind;
using outcome::Result;
using stack_aut::Symbol;

const trace_driver::Program* described;
const char* tool_name; // whose messages these are
void (*refusal_hook)(std::string_view) = nullptr;
void (*program_stack)();
const Options* options;

// Far too large for the stack, and read once.
constinit rule_files::Rule_file reference_file;

check::Side mine;
check::Side theirs; // a rule file's; unused for a program asked in processes of its own
constinit check::Mapped_side mine_mapped = {};
constinit check::Mapped_side theirs_mapped = {};
bool by_program;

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
    std::fprintf(stderr, "%s: --against: no %s to be had: %s\n", tool_name, lacking,
                 std::strerror(errno));
    child::stop_all();
    std::exit(trace_driver::exit_no_process);
}

// ---- An executable reference: how it is asked --------------------------------------

// A program built on the trace driver is asked about a word in its batch, a line a word,
// where its batch reads a line as --word does, one character a symbol, and the word is
// such a line: not empty, its symbols each one character that is no blank, and no "#"
// first, which a batch takes for a comment. Any other word is asked in a run of its own
// with the word's symbols as tokens (--input), whose trace page (--html) tells how it
// ended; a word with a symbol no token can name (empty, or holding a blank) cannot be
// asked at all. Either way its answers must be for the words asked, in order, and it
// must end well; a reference that does not is an error, named, and the check stops.
enum class Asking { in_batch, alone, not_at_all };

// Whether the reference's batch reads a line one character a symbol: its input form is
// --word, as its help lists first among its options.
bool reads_words;

Asking asking(const check::Word& w) {
    bool one_character = true;
    bool tokens = true;
    for (int i = 0; i < w.length; ++i) {
        const std::string_view text = mine.alphabet[w.symbol[i]];
        one_character = one_character && text.size() == 1 && !text::is_blank(text[0]);
        tokens = tokens && !text.empty() &&
                 std::none_of(text.begin(), text.end(), [](char c) { return text::is_blank(c); });
    }
    if (reads_words && one_character && w.length > 0 && mine.alphabet[w.symbol[0]][0] != '#') {
        return Asking::in_batch;
    }
    return tokens ? Asking::alone : Asking::not_at_all;
}

// The reference's answer about each word: its kind and its code in the one form it gives.
struct Answer {
    Kind kind;
    Form form;
    bool cut;
    unsigned long long code;
    long budget; // of the program's run on the word
};
constexpr long most_asked = 1000000;
constinit Answer answers[most_asked] = {};

Compact compact_of(const Answer& answer) {
    Compact c{answer.kind, answer.form, {}, {}};
    if (answer.form != Form::none) {
        c.cut[static_cast<int>(answer.form)] = answer.cut;
        c.code[static_cast<int>(answer.form)] = answer.code;
    }
    return c;
}

Answer answer_of(const Compact& c) {
    const int form = static_cast<int>(c.form);
    return c.form == Form::none ? Answer{c.kind, c.form, false, 0, 0}
                                : Answer{c.kind, c.form, c.cut[form], c.code[form], 0};
}

// The words asked about: 0 to `count` - 1, or with `list` the numbers it holds.
struct Words {
    const long* list;
    long count;
};

// The words one after another, each with its place among those asked.
class Words_in_turn {
  public:
    explicit Words_in_turn(const Words& words) : words_(&words), walk_(options->plan, 0) {}
    // The word at `place`, which is never before the last one asked for.
    check::Word at(long place) {
        if (words_->list != nullptr) {
            return check::word(options->plan, words_->list[place]);
        }
        while (walk_.number() < place) {
            walk_.next();
        }
        return walk_.word();
    }

  private:
    const Words* words_;
    check::Walk walk_;
};

// The word at `place` of `words`, wherever it is.
check::Word word_at(const Words& words, long place) {
    return check::word(options->plan, words.list != nullptr ? words.list[place] : place);
}

// ---- Talking to the reference's processes ----------------------------------------

long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

long timeout_ms() { return options->reference_timeout * 1000; }

// The reference's process is a program of its own, in a group of its own.
const char* argv_of_reference[12];

void exec_reference(int in, int out) {
    dup2(in, 0);
    dup2(out, 1);
    execv(argv_of_reference[0], const_cast<char* const*>(argv_of_reference));
    _exit(127);
}

child::Process start_reference() {
    child::Process process;
    const char* lacking = nullptr;
    if (!child::start(process, exec_reference, lacking, true)) {
        give_up(lacking);
    }
    return process;
}

// What the reference was asked, for its messages: "--help " while its help is read.
const char* asked_for = "";

// Says that the reference cannot be used, and why, and ends the check.
[[noreturn]] void refuse_reference(std::string_view why, std::string_view quoted = {}) {
    child::stop_all();
    std::fflush(stdout);
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* memory = refusal_hook != nullptr ? open_memstream(&bytes, &length) : nullptr;
    std::FILE* to = memory != nullptr ? memory : stderr;
    std::fprintf(to, "%s: --against: ", tool_name);
    text::put_escaped(to, options->reference);
    std::fprintf(to, " %s", asked_for);
    std::fwrite(why.data(), 1, why.size(), to);
    if (!quoted.empty()) {
        constexpr std::size_t shown = 64;
        std::fputs(" '", to);
        text::put_escaped(to, text::part(quoted, 0, shown));
        std::fputs(quoted.size() > shown ? "...'" : "'", to);
    }
    std::fputc('\n', to);
    if (memory != nullptr) {
        std::fclose(memory);
        refusal_hook(std::string_view(bytes, length));
    }
    std::exit(trace_driver::exit_data);
}

// The time ran out while it was to answer, or to end after its answers.
[[noreturn]] void too_slow(const char* what) {
    text::Text<64> why;
    why << "did not " << what << " within " << static_cast<std::size_t>(options->reference_timeout)
        << (options->reference_timeout == 1 ? " second" : " seconds");
    refuse_reference(why.text());
}

// How a process of the reference ended, when that is not how it should.
[[noreturn]] void ended_badly(int raw) {
    text::Text<64> why;
    if (WIFSIGNALED(raw)) {
        why << "was stopped by signal " << static_cast<std::size_t>(WTERMSIG(raw));
    } else {
        why << "ended with exit status " << static_cast<std::size_t>(WEXITSTATUS(raw));
    }
    refuse_reference(why.text());
}

// A process of the reference, the time it has, and whether it has ended: then the rest
// of its group has been ended too, so that none of them holds its output open.
struct Asked {
    child::Process process;
    long deadline;
    bool ended;
};

// Marks the process ended when it is: its group goes with it.
void see_end(Asked& asked) {
    child::end_group(asked.process);
    asked.ended = true;
}

// Waits for a process whose output has ended to end, until its deadline; its wait status.
int wait_for_end(Asked& asked) {
    int raw = 0;
    for (long pause_us = 100; !child::ended(asked.process, raw);
         pause_us = std::min(pause_us * 2, 20000L)) {
        const long left = asked.deadline - now_ms();
        if (left <= 0) {
            too_slow("end");
        }
        if (asked.process.watch >= 0) {
            pollfd end{asked.process.watch, POLLIN, 0};
            poll(&end, 1, static_cast<int>(std::min(left, 60000L)));
        } else {
            usleep(static_cast<useconds_t>(pause_us));
        }
    }
    return raw;
}

// Waits until the process has written something, or with `writing` can be written to,
// until its deadline; false when the time has run out.
bool wait_on(Asked& asked, bool writing, bool& readable, bool& writable) {
    for (;;) {
        pollfd ends[3] = {{asked.process.from, POLLIN, 0},
                          {writing ? asked.process.to : -1, POLLOUT, 0},
                          {asked.ended ? -1 : asked.process.watch, POLLIN, 0}};
        const long left = asked.deadline - now_ms();
        if (left <= 0) {
            return false;
        }
        const int n = poll(ends, 3, static_cast<int>(std::min(left, 60000L)));
        if (n < 0 && errno != EINTR) {
            give_up("poll");
        }
        if (n > 0 && ends[2].revents != 0) {
            see_end(asked);
        }
        if (n > 0 && (ends[0].revents != 0 || ends[1].revents != 0)) {
            readable = ends[0].revents != 0;
            writable = ends[1].revents != 0;
            return true;
        }
    }
}

// ---- Its help: whether its batch reads words ------------------------------------

void learn_how_it_reads() {
    argv_of_reference[0] = options->reference;
    argv_of_reference[1] = "--help";
    argv_of_reference[2] = nullptr;
    asked_for = "--help ";
    Asked asked{start_reference(), now_ms() + timeout_ms(), false};
    child::Process& process = asked.process;
    child::end_input(process);
    // The first lines of help are enough; the rest is read and dropped.
    static char help[1 << 16];
    std::size_t kept = 0;
    for (;;) {
        bool readable = false;
        bool writable = false;
        if (!wait_on(asked, false, readable, writable)) {
            too_slow("answer");
        }
        static char dropped[1 << 16];
        char* into = kept < sizeof help ? help + kept : dropped;
        const std::size_t room = kept < sizeof help ? sizeof help - kept : sizeof dropped;
        const ssize_t n = read(process.from, into, room);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        kept += into == dropped ? 0 : static_cast<std::size_t>(n);
    }
    const int raw = wait_for_end(asked);
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
        ended_badly(raw);
    }
    asked_for = "";
    reads_words = batch_reads_words(std::string_view(help, kept));
}

// ---- Its batch: a line a word ----------------------------------------------------

// A word as a line of the reference's batch, as --word takes it, and as its table shows
// it again.
struct Word_line {
    char text[check::max_word + 2];
    std::size_t length;
};

void make_line(const check::Word& w, Word_line& line) {
    for (int i = 0; i < w.length; ++i) {
        line.text[i] = mine.alphabet[w.symbol[i]][0];
    }
    line.length = static_cast<std::size_t>(w.length);
}

constexpr std::size_t most_answer = 1 << 14; // longer than any line of an answer
char batch_out[1 << 16];
char batch_in[most_answer + (1 << 16)];
constinit long line_word[most_asked] = {}; // the place of the word of each line asked

// Whether `field`, as a table shows a line, is `line`.
bool shows(std::string_view field, const Word_line& line) {
    char room[tsv::field_room(sizeof line.text)];
    const std::size_t n = tsv::put_field(room, std::string_view(line.text, line.length));
    return field == std::string_view(room, n);
}

// Asks the reference's batch about the words that go there, in order, and hands each
// answer to `take`; a word that goes elsewhere is skipped.
void ask_batch(const Words& words, Take take) {
    argv_of_reference[0] = options->reference;
    argv_of_reference[1] = "--batch";
    argv_of_reference[2] = "-";
    argv_of_reference[3] = "--tsv";
    argv_of_reference[4] = "--max-steps";
    static char budget_text[24];
    std::snprintf(budget_text, sizeof budget_text, "%ld", options->plan.budget);
    argv_of_reference[5] = budget_text;
    argv_of_reference[6] = nullptr;
    Asked asked{start_reference(), now_ms() + timeout_ms(), false};
    child::Process& process = asked.process;
    long next = 0;     // the next of `words` to look at
    long lines = 0;    // lines written
    long answered = 0; // lines answered
    std::size_t out_from = 0;
    std::size_t out_to = 0;
    std::size_t in_length = 0;
    bool header = true;
    Words_in_turn in_turn(words);
    for (bool reading = true; reading;) {
        // Lines to write while there is room for them; the input ends after the last.
        while (process.to >= 0 && out_to < sizeof batch_out - sizeof(Word_line) &&
               next < words.count) {
            const check::Word w = in_turn.at(next);
            if (asking(w) == Asking::in_batch) {
                Word_line line{};
                make_line(w, line);
                std::memcpy(batch_out + out_to, line.text, line.length);
                batch_out[out_to + line.length] = '\n';
                out_to += line.length + 1;
                line_word[lines++] = next;
            }
            ++next;
        }
        if (process.to >= 0 && out_from < out_to) {
            const long put = child::offer(process, batch_out + out_from, out_to - out_from);
            if (put < 0) {
                // It takes no more: what it answers shows how far it got.
                child::end_input(process);
            } else {
                out_from += static_cast<std::size_t>(put);
            }
            if (out_from == out_to) {
                out_from = out_to = 0;
            }
        }
        if (process.to >= 0 && out_from == out_to && next == words.count) {
            child::end_input(process);
        }
        bool readable = false;
        bool writable = false;
        if (!wait_on(asked, process.to >= 0 && out_from < out_to, readable, writable)) {
            too_slow("answer");
        }
        if (!readable) {
            continue;
        }
        const ssize_t got = read(process.from, batch_in + in_length, sizeof batch_in - in_length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            reading = false;
            continue;
        }
        in_length += static_cast<std::size_t>(got);
        std::size_t start = 0;
        for (std::size_t i = 0; i < in_length; ++i) {
            if (batch_in[i] != '\n') {
                continue;
            }
            const std::string_view answer(batch_in + start, i - start);
            start = i + 1;
            if (header) {
                if (answer != "line\tinput\tresult\trows\tdetail") {
                    refuse_reference("answered what it was not asked:", answer);
                }
                header = false;
                continue;
            }
            static constinit Result result{};
            std::size_t number = 0;
            std::string_view input;
            Word_line line{};
            if (answered < lines) {
                make_line(word_at(words, line_word[answered]), line);
            }
            if (!tsv::read_line(answer, number, input, result) || answered == lines ||
                number != static_cast<std::size_t>(answered) + 1 || !shows(input, line)) {
                refuse_reference("answered what it was not asked:", answer);
            }
            if (result.kind == Kind::unreadable) {
                refuse_reference("cannot read a word as its input");
            }
            Compact c = check::compact(result);
            c.form = Form::first_bytes;
            take(line_word[answered++], result, c);
            asked.deadline = now_ms() + timeout_ms();
        }
        if (start == 0 && in_length == sizeof batch_in) {
            refuse_reference("answered a line longer than any answer");
        }
        std::memmove(batch_in, batch_in + start, in_length - start);
        in_length -= start;
    }
    if (in_length > 0) {
        refuse_reference("answered what it was not asked:", std::string_view(batch_in, in_length));
    }
    if (answered < lines || next < words.count || header) {
        child::stop(process);
        refuse_reference("did not answer for every word");
    }
    const int raw = wait_for_end(asked);
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
        ended_badly(raw);
    }
}

// ---- A run of its own: a word as tokens, its trace page read ------------------------

constexpr std::size_t most_runs = 16;

struct Run_alone {
    Asked asked;
    long place;              // of the word among those asked
    char* tokens;            // in room of max_word_text + 1 bytes
    page_code::Reader* page; // what it has written of its page
};
constinit Run_alone runs_alone[most_runs] = {};
// Their texts, apart, which take no room in the program's file until they are used.
constinit char alone_tokens[most_runs][check::max_word_text + 1] = {};
constinit page_code::Reader alone_pages[most_runs] = {};

// The word's symbols as tokens, blank-separated.
void make_tokens(const check::Word& w, char* into) {
    std::size_t at = 0;
    for (int i = 0; i < w.length; ++i) {
        if (i > 0) {
            into[at++] = ' ';
        }
        const std::size_t n = std::strlen(mine.alphabet[w.symbol[i]]);
        std::memcpy(into + at, mine.alphabet[w.symbol[i]], n);
        at += n;
    }
    into[at] = '\0';
}

void start_alone(Run_alone& run, const check::Word& w, long place) {
    const auto index = static_cast<std::size_t>(&run - runs_alone);
    run.tokens = alone_tokens[index];
    run.page = &alone_pages[index];
    make_tokens(w, run.tokens);
    static char budget_text[24];
    std::snprintf(budget_text, sizeof budget_text, "%ld", options->plan.budget);
    argv_of_reference[0] = options->reference;
    argv_of_reference[1] = "--input";
    argv_of_reference[2] = run.tokens;
    argv_of_reference[3] = "--max-steps";
    argv_of_reference[4] = budget_text;
    argv_of_reference[5] = "--html";
    argv_of_reference[6] = nullptr;
    run.asked = Asked{start_reference(), now_ms() + timeout_ms(), false};
    child::end_input(run.asked.process);
    run.place = place;
    run.page->start();
}

// The run's page has ended: its answer, or the reference's failure.
void end_alone(Run_alone& run, Take take) {
    const int raw = wait_for_end(run.asked);
    static constinit Result result{};
    Compact c{};
    int status = 0;
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == trace_driver::exit_usage) {
        refuse_reference("cannot read a word as its input");
    }
    if (run.page->finish(result, c, status)) {
        if (!WIFEXITED(raw) || WEXITSTATUS(raw) != status) {
            ended_badly(raw);
        }
    } else if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) {
        refuse_reference("gave no trace page for --input", run.tokens);
    } else {
        // Its run died on the word: that is its result, as a batch's line has it.
        result =
            outcome::crashed(WIFSIGNALED(raw), WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw));
        c = check::compact(result);
        c.form = Form::page;
    }
    take(run.place, result, c);
}

// Asks the reference about the words that go to runs of their own, a few at a time, and
// hands each answer to `take`.
void ask_alone(const Words& words, Take take) {
    const std::size_t at_once = child::processors(most_runs);
    long next = 0;
    std::size_t running = 0;
    Words_in_turn in_turn(words);
    for (;;) {
        for (std::size_t i = 0; i < at_once && next < words.count; ++i) {
            Run_alone& run = runs_alone[i];
            if (run.asked.process.pid > 0) {
                continue;
            }
            check::Word w{};
            for (; next < words.count; ++next) {
                w = in_turn.at(next);
                if (asking(w) == Asking::alone) {
                    break;
                }
            }
            if (next < words.count) {
                start_alone(run, w, next++);
                ++running;
            }
        }
        if (running == 0) {
            return;
        }
        // Each run's output, and its end.
        pollfd ends[2 * most_runs];
        Run_alone* of[2 * most_runs];
        nfds_t n = 0;
        long deadline = LONG_MAX;
        for (Run_alone& run : runs_alone) {
            if (run.asked.process.pid > 0) {
                ends[n] = {run.asked.process.from, POLLIN, 0};
                of[n++] = &run;
                ends[n] = {run.asked.ended ? -1 : run.asked.process.watch, POLLIN, 0};
                of[n++] = &run;
                deadline = std::min(deadline, run.asked.deadline);
            }
        }
        const long left = deadline - now_ms();
        if (left <= 0) {
            too_slow("answer");
        }
        if (poll(ends, n, static_cast<int>(std::min(left, 60000L))) < 0) {
            if (errno == EINTR) {
                continue;
            }
            give_up("poll");
        }
        // Entries go in pairs, a run's output and then its end; a run ended on its output
        // is done with.
        for (nfds_t i = 0; i < n; ++i) {
            Run_alone& run = *of[i];
            if (ends[i].revents == 0 || run.asked.process.pid <= 0) {
                continue;
            }
            if (i % 2 == 1) {
                see_end(run.asked);
                continue;
            }
            static char piece[1 << 16];
            const ssize_t got = read(ends[i].fd, piece, sizeof piece);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got > 0) {
                run.page->take(piece, static_cast<std::size_t>(got));
                continue;
            }
            end_alone(run, take);
            --running;
        }
    }
}

// Asks the reference about `words`, each where it can be asked; a word it cannot be
// asked about has an answer of Form::none.
void ask(const Words& words, Take take) {
    long in_batch = 0;
    long alone = 0;
    Words_in_turn in_turn(words);
    for (long place = 0; place < words.count; ++place) {
        switch (asking(in_turn.at(place))) {
        case Asking::in_batch:
            ++in_batch;
            break;
        case Asking::alone:
            ++alone;
            break;
        case Asking::not_at_all:
            static const Result none{Kind::none, 0, {}, 0};
            take(place, none, Compact{Kind::none, Form::none, {}, {}});
            break;
        }
    }
    if (in_batch > 0) {
        ask_batch(words, take);
    }
    if (alone > 0) {
        ask_alone(words, take);
    }
}

void keep_answer(long place, const Result& result, const Compact& answer) {
    answers[place] = answer_of(answer);
    answers[place].budget = check::program_budget(options->plan, result);
}

check::Shown* shown_results;
void keep_shown(long place, const Result& result, const Compact&) {
    shown_results[place].reference = result;
}

// ---- Words in workers ----------------------------------------------------------

// The program's result of word `n` as far as agreement goes, in the form the reference's
// answer takes, within `budget`; the run itself in `result`.
Compact program_compact(long n, const check::Word& w, long budget, Result& result) {
    return against::program_compact(mine_mapped, w, budget,
                                    by_program ? answers[n].form : Form::whole, result);
}

// The reference's result of word `n` into `result` where it runs here; the budget of the
// program's run on the word.
long reference_result(long n, const check::Word& w, Result& result) {
    if (by_program) {
        return answers[n].budget;
    }
    check::run_word(theirs_mapped, w, options->plan.budget, result);
    return check::program_budget(options->plan, result);
}

// The reference's result of word `n`, as far as agreement goes, and the program's budget.
Compact reference_compact(long n, const check::Word& w, long& budget) {
    static constinit Result result{};
    budget = reference_result(n, w, result);
    return by_program ? compact_of(answers[n]) : check::compact(result);
}

struct Chunk {
    long from, to;
};

void work(int in, int out) {
    static check::Summary summary;
    static constinit Result result{};
    for (Chunk chunk; child::read_all(in, &chunk, sizeof chunk);) {
        summary = check::Summary{};
        for (check::Walk walk(options->plan, chunk.from); walk.number() < chunk.to; walk.next()) {
            const long n = walk.number();
            long budget = 0;
            const Compact reference = reference_compact(n, walk.word(), budget);
            const Compact program = program_compact(n, walk.word(), budget, result);
            check::count(summary, n, program, reference, options->show);
        }
        if (!child::write_all(out, &summary, sizeof summary)) {
            return;
        }
    }
}

// Both results of one word, and the program's as far as agreement goes.
struct One_word {
    check::Shown both;
    Compact program;
};

// One word alone, in a process of its own.
void work_on_one(int in, int out) {
    long n = 0;
    if (!child::read_all(in, &n, sizeof n)) {
        return;
    }
    static constinit One_word one{};
    const check::Word w = check::word(options->plan, n);
    const long budget = reference_result(n, w, one.both.reference);
    one.program = program_compact(n, w, budget, one.both.program);
    child::write_all(out, &one, sizeof one);
}

// The results of word `n`, a crash of the program's run counted as its result.
const One_word& one_word(long n) {
    child::Process process;
    const char* lacking = nullptr;
    if (!child::start(process, work_on_one, lacking)) {
        give_up(lacking);
    }
    static constinit One_word one{};
    const bool sent = child::send(process, &n, sizeof n);
    const bool whole = sent && child::read_all(process.from, &one, sizeof one);
    const int raw = child::finish(process);
    if (!whole) {
        one.both.program =
            outcome::crashed(WIFSIGNALED(raw), WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw));
        one.program = check::compact(one.both.program);
        if (!by_program) {
            reference_result(n, check::word(options->plan, n), one.both.reference);
        }
    }
    return one;
}

// Counts word `n` in, each in a process of its own.
void count_alone(check::Summary& summary, long n) {
    const One_word& one = one_word(n);
    const Compact reference =
        by_program ? compact_of(answers[n]) : check::compact(one.both.reference);
    check::count(summary, n, one.program, reference, options->show);
}

constexpr std::size_t most_workers = 16;

struct Worker {
    child::Process process;
    Chunk chunk;
    bool busy;
    bool fresh;       // started and not yet sent a chunk
    bool unstartable; // no process could be had for it
};
constinit Worker workers[most_workers] = {};

constinit check::Summary summaries[1 << 12] = {};
constinit check::Summary received = {};

// Every word of the plan, shared out in chunks; a chunk whose worker died is run again
// a word at a time, each in a process of its own, so the word that kills is found. A
// worker found dead when it is sent a chunk is replaced.
check::Summary check_all() {
    const long total = check::words(options->plan);
    // A rule program linked in by name cannot set its user state back: a process a word.
    if (mine.rules->one_run_per_process) {
        check::Summary all;
        for (long n = 0; n < total; ++n) {
            count_alone(all, n);
        }
        return all;
    }
    // Chunks of at least 512 words, and some 16 for each worker where there are more, so
    // that handing one out costs little beside its words and the last ones end together.
    const std::size_t processors = child::processors(most_workers);
    const long per_worker = total / static_cast<long>(16 * processors);
    const long chunks =
        std::clamp(total / std::max(512L, per_worker), 1L, static_cast<long>(std::size(summaries)));
    const long per_chunk = (total + chunks - 1) / chunks;
    // No more workers than chunks.
    const std::size_t count = std::min(processors, static_cast<std::size_t>(chunks));
    long next = 0;
    long done = 0;
    // Workers that died before they took a chunk, one after the other: processes can be
    // had but do not last.
    int deaths_at_start = 0;
    const char* lacking = nullptr;
    int reason = 0;
    while (done < chunks) {
        std::size_t alive = 0;
        std::size_t working = 0;
        for (std::size_t i = 0; i < count; ++i) {
            Worker& worker = workers[i];
            if (worker.process.pid <= 0 && next < chunks && !worker.unstartable) {
                // Under a limit of processes or descriptors, the workers there are do it all.
                if (!child::start(worker.process, work, lacking)) {
                    reason = errno;
                    worker.process = child::Process{};
                    worker.unstartable = true;
                    continue;
                }
                worker.busy = false;
                worker.fresh = true;
            }
            if (worker.process.pid <= 0) {
                continue;
            }
            ++alive;
            if (worker.busy) {
                ++working;
                continue;
            }
            if (next == chunks) {
                continue;
            }
            worker.chunk = {next * per_chunk, std::min(total, (next + 1) * per_chunk)};
            if (child::send(worker.process, &worker.chunk, sizeof worker.chunk)) {
                worker.busy = true;
                ++working;
                deaths_at_start = 0;
                worker.fresh = false;
                ++next;
                continue;
            }
            // It had died: it is replaced, and its chunk goes to another.
            deaths_at_start += worker.fresh ? 1 : 0;
            child::finish(worker.process);
            --alive;
            if (deaths_at_start > 3) {
                errno = EPIPE;
                give_up("worker process");
            }
        }
        if (alive == 0 && next < chunks) {
            const bool startable = std::any_of(workers, workers + count,
                                               [](const Worker& w) { return !w.unstartable; });
            if (startable) {
                continue; // a worker found dead is started again
            }
            errno = reason;
            give_up(lacking);
        }
        if (working == 0) {
            continue;
        }
        pollfd ends[most_workers];
        for (std::size_t i = 0; i < count; ++i) {
            const bool busy = workers[i].process.pid > 0 && workers[i].busy;
            ends[i] = {busy ? workers[i].process.from : -1, POLLIN, 0};
        }
        if (poll(ends, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            give_up("poll");
        }
        for (std::size_t i = 0; i < count; ++i) {
            Worker& worker = workers[i];
            if (ends[i].fd < 0 || ends[i].revents == 0) {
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
                count_alone(summaries[index], n);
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

constinit check::Shown shown[check::most_shown] = {};

// The alphabet as the report names words with it: as typed where the program says.
const stack_aut::Symbol* shown_alphabet;

// The first disagreement's two runs as a document or a page on standard output, and the
// report on standard error.
int show_both(const check::Summary& summary, const Options& given) {
    const int verdict = check::report(stderr, mine.name, given.reference, shown_alphabet,
                                      given.plan, summary, shown, given.show, false);
    if (summary.shown_count == 0) {
        return verdict;
    }
    const check::Word w = check::word(given.plan, summary.shown[0]);
    static char text[check::max_word_text];
    check::word_text(shown_alphabet, w, text, sizeof text);
    static check::Loading loadings[2];
    static char titles[2][sizeof text + 256];
    const check::Side* sides[2] = {&mine, &theirs};
    const long budgets[2] = {check::program_budget(given.plan, shown[0].reference),
                             given.plan.budget};
    trace_document::Titled runs[2];
    for (int i = 0; i < 2; ++i) {
        std::snprintf(titles[i], sizeof titles[i], "%s on %s", sides[i]->name,
                      w.length == 0 ? "the empty word" : text);
        runs[i] = {titles[i], check::run_of(*sides[i], mine.alphabet, w, budgets[i], loadings[i])};
    }
    const bool written =
        given.html ? trace_page::write_pair(*described, runs) : trace_document::write_pair(runs);
    if (!written) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return verdict;
}

// A reference that is no regular file (a FIFO, a device) could block its reading forever.
bool is_special(const char* path) {
    struct stat about {};
    return stat(path, &about) == 0 && !S_ISREG(about.st_mode) && !S_ISDIR(about.st_mode);
}

} // namespace

int read_reference(const char* path, rule_files::Rule_file& into) {
    if (is_special(path)) {
        rule_files::problems::start(path, stderr);
        rule_files::problems::unreadable("not a regular file");
        return trace_driver::exit_no_input;
    }
    return trace_driver::exit_status(rule_files::read_file(path, into, stderr));
}

bool is_executable(const char* path) {
    struct stat about {};
    const std::size_t length = std::strlen(path);
    const bool rule_file = length >= 4 && std::strcmp(path + length - 4, ".2sa") == 0;
    return !rule_file && stat(path, &about) == 0 && S_ISREG(about.st_mode) &&
           access(path, X_OK) == 0;
}

Compact program_compact(const check::Mapped_side& side, const check::Word& w, long budget,
                        Form form, Result& result) {
    static page_code::Code page;
    page.clear();
    const outcome::Code_hook hook = page_code::hook(page);
    check::run_word(side, w, budget, result, form == Form::page ? &hook : nullptr);
    Compact c = check::compact(result);
    c.code[static_cast<int>(Form::page)] = page.hash();
    c.cut[static_cast<int>(Form::page)] = page.cut();
    return c;
}

void on_refusal(void (*say)(std::string_view message)) { refusal_hook = say; }

void ask_reference(const char* tool, const Options& asked, const Symbol* alphabet,
                   const long* words, long count, Take take) {
    tool_name = tool;
    options = &asked;
    mine.alphabet = alphabet;
    static bool learned = false;
    if (!learned) {
        learn_how_it_reads();
        learned = true;
    }
    ask(Words{words, count}, take);
}

int check_against(const trace_driver::Program& program, void (*load_stack)(),
                  const Options& given) {
    described = &program;
    tool_name = program.name;
    program_stack = load_stack;
    options = &given;
    // Without a standard output the report is lost before it starts.
    if (fcntl(1, F_GETFD) == -1) {
        text::say_write_error(EBADF);
        return stack_aut::exit_write_error;
    }
    const char* name = program.report_name != nullptr ? program.report_name : program.name;
    mine = check::Side{name, program.rules,
                       program.alphabet != nullptr ? program.alphabet : program.vocabulary, nullptr,
                       load_program_stack};
    check::map_side(mine, mine.alphabet, mine_mapped);
    shown_alphabet = program.typed_alphabet != nullptr ? program.typed_alphabet : mine.alphabet;
    by_program = is_executable(given.reference);
    if (!by_program) {
        if (const int status = read_reference(given.reference, reference_file); status != 0) {
            return status;
        }
        theirs = check::Side{given.reference, &reference_file.as_rules,
                             reference_file.has_alphabet ? reference_file.alphabet
                                                         : reference_file.vocabulary,
                             &reference_file, load_reference_stack};
        if (!check::same_alphabet(mine.alphabet, theirs.alphabet)) {
            check::say_other_symbols(stderr, program.name, mine, theirs);
            return trace_driver::exit_usage;
        }
        check::map_side(theirs, mine.alphabet, theirs_mapped);
    } else if (given.document || given.html) {
        std::fprintf(stderr,
                     "%s: --against: both runs side by side need a rule file as the "
                     "reference\n",
                     program.name);
        return trace_driver::exit_usage;
    } else if (check::words(given.plan) > most_asked) {
        std::fprintf(stderr,
                     "%s: --against: a program run through its batch takes at most %ld words; "
                     "lower --up-to or --random\n",
                     program.name, most_asked);
        return trace_driver::exit_usage;
    }
    if (by_program) {
        learn_how_it_reads();
        ask(Words{nullptr, check::words(given.plan)}, keep_answer);
    }
    const check::Summary summary = check_all();
    for (int i = 0; i < summary.shown_count; ++i) {
        shown[i] = one_word(summary.shown[i]).both;
    }
    if (by_program && summary.shown_count > 0) {
        shown_results = shown;
        ask(Words{summary.shown, summary.shown_count}, keep_shown);
    }
    if (given.document || given.html) {
        return show_both(summary, given);
    }
    const int verdict =
        given.brief ? check::report_line(stdout, name, shown_alphabet, given.plan, summary, shown)
                    : check::report(stdout, name, given.reference, shown_alphabet, given.plan,
                                    summary, shown, given.show, given.tsv);
    if (given.tsv && !given.brief) {
        check::put_notes(stderr, shown_alphabet, given.plan, summary);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return verdict;
}

void read_numbers(const char* tool, const options::Command_line& asked, Options& into) {
    using options::number_in;
    if (asked.up_to != nullptr) {
        into.plan.up_to = static_cast<int>(number_in(tool, "--up-to", asked.up_to, 0, most_length));
        into.up_to_given = true;
    }
    if (asked.random != nullptr) {
        into.plan.random = number_in(tool, "--random", asked.random, 0, most_words);
    }
    if (asked.max_length != nullptr) {
        into.plan.max_length =
            static_cast<int>(number_in(tool, "--max-length", asked.max_length, 0, most_length));
    }
    if (asked.seed != nullptr) {
        into.plan.seed =
            static_cast<unsigned long>(number_in(tool, "--seed", asked.seed, 0, 4000000000L));
    }
    if (asked.show != nullptr) {
        into.show = static_cast<int>(number_in(tool, "--show", asked.show, 1, check::most_shown));
    }
    if (asked.reference_timeout != nullptr) {
        into.reference_timeout =
            number_in(tool, "--reference-timeout", asked.reference_timeout, 1, 24 * 60 * 60);
    }
}

bool batch_reads_words(std::string_view help) {
    const std::size_t first = help.find("\n  --");
    return first != std::string_view::npos && text::part(help, first + 1, 9) == "  --word ";
}

void refuse_random_without_room(const char* tool, const check::Plan& plan) {
    if (plan.random > 0 && plan.max_length <= plan.up_to) {
        std::fprintf(
            stderr, "%s: --random: no word is longer than --up-to %d and at most --max-length %d\n",
            tool, plan.up_to, plan.max_length);
        std::exit(trace_driver::exit_usage);
    }
}

} // namespace against

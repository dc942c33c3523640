// Class check: the files read and sorted, the words of all of them in chunks for whichever worker
// is free, a line a file.
#include "class_check.h"

#include "against.h"
#include "check.h"
#include "child.h"
#include "document.h"
#include "escape.h"
#include "options.h"
#include "page.h"
#include "reader.h"
#include "trace_tool.h"
#include "tsv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace class_check {

namespace {

using outcome::Result;
using rule_files::Rule_file;
using stack_aut::Symbol;

constexpr int exit_usage = trace_driver::exit_usage;

// ---- The command line ------------------------------------------------------------

options::Command_line asked;
const char* list_path = nullptr;
// The files named, then those listed; made at the check's start, as nothing runs before main.
std::vector<std::string>* named = nullptr;

// The options a class check reads, from the one table; the others are a single run's.
bool in_class_check(std::string_view name) {
    for (const char* each :
         {"--against", "--up-to", "--random", "--max-length", "--seed", "--show", "--brief",
          "--tsv", "--max-steps", "--html", "--document", "--reference-timeout"}) {
        if (name == each) {
            return true;
        }
    }
    return false;
}

const options::Option* row_named(std::string_view name) {
    for (int i = 0; i < options::table_size; ++i) {
        if (name == options::table[i].name) {
            return &options::table[i];
        }
    }
    return nullptr;
}

[[noreturn]] void refuse(const char* what, std::string_view text) {
    std::fprintf(stderr, "2sa: %s '", what);
    text::put_escaped(stderr, text::part(text, 0, 64));
    std::fputs(text.size() > 64 ? "...'\n" : "'\n", stderr);
    std::exit(exit_usage);
}

void read_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 2) != "--") {
            named->emplace_back(arg);
            continue;
        }
        const options::Option* row = row_named(arg);
        const bool list = arg == "--batch";
        if (row == nullptr && !list) {
            refuse("unknown option", arg);
        }
        if (!list && !in_class_check(arg)) {
            refuse("a class check (--against before the files) does not take", arg);
        }
        if (!list && row->flag != nullptr) {
            asked.*(row->flag) = true;
            continue;
        }
        if (i + 1 == argc) {
            refuse("missing argument of", arg);
        }
        (list ? list_path : asked.*(row->text)) = argv[++i];
    }
}

// What every file's check shares; each file's plan adds its own alphabet.
check::Plan shared;
int show = 1;
long reference_timeout = 5; // seconds

void read_numbers() {
    against::Options numbers;
    against::read_numbers("2sa", asked, numbers);
    shared = numbers.plan;
    show = numbers.show;
    reference_timeout = numbers.reference_timeout;
    if (asked.max_steps != nullptr) {
        shared.budget =
            options::number_in("2sa", "--max-steps", asked.max_steps, 0, options::most_steps);
        shared.fixed_budget = true;
    }
    against::refuse_random_without_room("2sa", shared);
    if (asked.html && asked.document) {
        std::fputs("2sa: --html cannot be given with --document\n", stderr);
        std::exit(exit_usage);
    }
    if ((asked.html || asked.document) && asked.tsv) {
        std::fprintf(stderr, "2sa: %s cannot be given with --tsv\n",
                     asked.html ? "--html" : "--document");
        std::exit(exit_usage);
    }
    if (asked.brief && asked.show != nullptr) {
        std::fputs("2sa: --show cannot be given with --brief: a class check's --brief is a "
                   "line a file and no more\n",
                   stderr);
        std::exit(exit_usage);
    }
}

// The list's lines, each a path from the list's folder; blank lines and "#" lines left out.
int read_list() {
    const bool from_stdin = std::strcmp(list_path, "-") == 0;
    struct stat about {};
    if (!from_stdin && stat(list_path, &about) == 0 && S_ISDIR(about.st_mode)) {
        std::fputs("2sa: --batch: ", stderr);
        text::put_escaped(stderr, list_path);
        std::fputs(": a folder, not a list of files\n", stderr);
        return trace_driver::exit_no_input;
    }
    const int fd = from_stdin ? 0 : open(list_path, O_RDONLY | O_NONBLOCK);
    if (fd >= 0 && !from_stdin) {
        fcntl(fd, F_SETFL, 0);
    }
    std::string text;
    char piece[1 << 16];
    ssize_t got = fd < 0 ? -1 : 0;
    while (fd >= 0 && (got = read(fd, piece, sizeof piece)) != 0) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        text.append(piece, static_cast<std::size_t>(got));
    }
    if (got < 0) {
        std::fputs("2sa: --batch: cannot read ", stderr);
        text::put_escaped(stderr, from_stdin ? "standard input" : list_path);
        std::fprintf(stderr, ": %s\n", std::strerror(errno));
        return trace_driver::exit_no_input;
    }
    if (!from_stdin) {
        close(fd);
    }
    std::string folder;
    const char* slash = std::strrchr(list_path, '/');
    if (!from_stdin && slash != nullptr) {
        folder.assign(list_path, static_cast<std::size_t>(slash - list_path + 1));
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        while (!line.empty() && text::is_blank(line.front())) {
            line.remove_prefix(1);
        }
        while (!line.empty() && (text::is_blank(line.back()) || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        named->push_back(line.front() == '/' ? std::string(line) : folder + std::string(line));
    }
    return 0;
}

// ---- The files ----------------------------------------------------------------------

enum class State { unreadable, problems, other_symbols, checked };

struct Entry {
    std::string path;
    State state = State::checked;
    std::string problems;             // what reading it said, line by line
    std::vector<std::string> symbols; // its input symbols, in order
    std::vector<Symbol> alphabet;     // the same, null-ended
    check::Plan plan;
    check::Summary summary;
    std::vector<check::Shown> shown;
    bool too_many = false; // more words than a check runs
    std::string unread;    // a program as reference: the symbols it does not read
};
std::vector<Entry>* entries = nullptr;

Rule_file* program = nullptr;
constinit Rule_file reference_file;
const char* reference = nullptr;
bool by_program = false;

const Symbol* input_symbols(const Rule_file& file) {
    return file.has_alphabet ? file.alphabet : file.vocabulary;
}

// What reading `path` into `into` says, as its problems are written.
rule_files::Reading read_saying(const char* path, Rule_file& into, std::string& said) {
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* to = open_memstream(&bytes, &length);
    const rule_files::Reading reading = rule_files::read_file(path, into, to);
    if (to != nullptr) {
        std::fclose(to);
        said.assign(bytes, length);
        std::free(bytes);
    }
    return reading;
}

// ---- A program as reference: which symbols it reads ---------------------------

[[noreturn]] void give_up(const char* lacking) {
    std::fprintf(stderr, "2sa: --against: no %s to be had: %s\n", lacking, std::strerror(errno));
    child::stop_all();
    std::exit(trace_driver::exit_no_process);
}

const char* const* probe_argv;

void exec_probe(int in, int out) {
    dup2(in, 0);
    dup2(out, 1);
    execv(probe_argv[0], const_cast<char* const*>(probe_argv));
    _exit(127);
}

// A run of the reference on `args` with `input` as its standard input: its wait status,
// and the first 64 KiB of its output in `said`. One that does not end in time is stopped.
int probe(const char* const* args, std::string_view input, std::string& said) {
    probe_argv = args;
    child::Process process;
    const char* lacking = nullptr;
    if (!child::start(process, exec_probe, lacking, true)) {
        give_up(lacking);
    }
    child::send(process, input.data(), input.size());
    child::end_input(process);
    said.clear();
    const long timeout_ms = 1000 * reference_timeout;
    long waited = 0;
    for (char piece[1 << 12];;) {
        pollfd end{process.from, POLLIN, 0};
        const int ready = poll(&end, 1, 10);
        waited += ready == 0 ? 10 : 0;
        if (waited > timeout_ms) {
            return child::stop(process);
        }
        const ssize_t got = ready > 0 ? read(process.from, piece, sizeof piece) : -1;
        if (ready > 0 && (got == 0 || (got < 0 && errno != EINTR))) {
            break;
        }
        if (got > 0 && said.size() < (1 << 16)) {
            said.append(piece, static_cast<std::size_t>(got));
        }
    }
    int raw = 0;
    for (; !child::ended(process, raw); waited += 10) {
        if (waited > timeout_ms) {
            return child::stop(process);
        }
        usleep(10000);
    }
    return raw;
}

// Whether the reference's batch reads a line one character a symbol, from its help.
bool batch_reads_words() {
    static int known = -1;
    if (known < 0) {
        const char* args[] = {reference, "--help", nullptr};
        std::string help;
        const int raw = probe(args, "", help);
        known = WIFEXITED(raw) && WEXITSTATUS(raw) == 0 && against::batch_reads_words(help);
    }
    return known == 1;
}

// Whether the reference reads `symbol` in each way a check asks it about a word holding
// it: as a token of a run of its own, which refuses one it does not know at once (64),
// and, one character, in a line of its batch (a rule file names no "#", which a batch
// takes for a comment). One that does not end in time is taken to read it: the check
// then says what is wrong with it.
bool reference_reads(const std::string& symbol) {
    static std::vector<std::pair<std::string, bool>>* known = nullptr;
    if (known == nullptr) {
        known = new std::vector<std::pair<std::string, bool>>;
    }
    for (const auto& [text, reads] : *known) {
        if (text == symbol) {
            return reads;
        }
    }
    std::string said;
    const char* token[] = {reference, "--input", symbol.c_str(), "--max-steps", "1", nullptr};
    int raw = probe(token, "", said);
    bool reads = !(WIFEXITED(raw) && WEXITSTATUS(raw) == exit_usage);
    if (reads && symbol.size() == 1 && batch_reads_words()) {
        const char* batch[] = {reference, "--batch", "-", "--tsv", "--max-steps", "1", nullptr};
        raw = probe(batch, symbol + "\n", said);
        // Its answer is the line after the table's header.
        const std::string_view out = said;
        const std::size_t header = out.find('\n');
        const std::string_view answer_line =
            header == std::string_view::npos
                ? std::string_view()
                : out.substr(header + 1, out.find('\n', header + 1) - header - 1);
        static constinit outcome::Result answer{};
        reads = !(tsv::read_line(answer_line, answer) && answer.kind == outcome::Kind::unreadable);
    }
    known->emplace_back(symbol, reads);
    return reads;
}

// The words of a file of `symbols` input symbols: without --up-to, as many lengths as a
// check of a million words runs.
check::Plan plan_for(int symbols) {
    check::Plan plan = shared;
    plan.alphabet = symbols;
    while (asked.up_to == nullptr && plan.up_to > 0 && check::words(plan) > 1000000) {
        --plan.up_to;
    }
    return plan;
}

void sort_out(Entry& entry) {
    std::string said;
    switch (read_saying(entry.path.c_str(), *program, said)) {
    case rule_files::Reading::unreadable:
        entry.state = State::unreadable;
        entry.problems = said;
        return;
    case rule_files::Reading::problems:
        entry.state = State::problems;
        entry.problems = said;
        return;
    case rule_files::Reading::ok:
        break;
    }
    for (const Symbol* s = input_symbols(*program); *s != nullptr; ++s) {
        entry.symbols.emplace_back(*s);
    }
    for (const std::string& s : entry.symbols) {
        entry.alphabet.push_back(s.c_str());
    }
    entry.alphabet.push_back(nullptr);
    if (!by_program &&
        !check::same_alphabet(entry.alphabet.data(), input_symbols(reference_file))) {
        entry.state = State::other_symbols;
        return;
    }
    for (const std::string& symbol : entry.symbols) {
        const bool token =
            !symbol.empty() &&
            std::none_of(symbol.begin(), symbol.end(), [](char c) { return text::is_blank(c); });
        if (by_program && token && !reference_reads(symbol)) {
            entry.unread += (entry.unread.empty() ? "" : " ") + symbol;
        }
    }
    if (!entry.unread.empty()) {
        entry.state = State::other_symbols;
        return;
    }
    entry.plan = plan_for(static_cast<int>(entry.symbols.size()));
    entry.too_many = check::words(entry.plan) > against::most_words;
}

// ---- Words in workers -----------------------------------------------------------

void load_stack_of(const void* self) {
    const auto* file = static_cast<const Rule_file*>(self);
    if (file->has_stack) {
        for (const Symbol* s = file->stack; *s != nullptr; ++s) {
            stack_aut::add_to_stack(*s);
        }
    }
}

check::Side theirs;
check::Side mine;
constinit check::Mapped_side mine_mapped = {};
constinit check::Mapped_side theirs_mapped = {};
int loaded = -1; // the entry read into `program` in this worker

void load(int file) {
    if (loaded == file) {
        return;
    }
    rule_files::read_file((*entries)[static_cast<std::size_t>(file)].path.c_str(), *program,
                          nullptr);
    mine = check::Side{(*entries)[static_cast<std::size_t>(file)].path.c_str(), &program->as_rules,
                       input_symbols(*program), program, load_stack_of};
    check::map_side(mine, mine.alphabet, mine_mapped);
    if (!by_program) {
        check::map_side(theirs, mine.alphabet, theirs_mapped);
    }
    loaded = file;
}

// ---- A program as reference: asked by each worker about its own chunk -----------

constexpr long most_chunk = 1 << 14;
constinit long asked_words[most_chunk] = {};
constinit check::Compact answers[most_chunk] = {};
constinit long answer_budgets[most_chunk] = {}; // of the program's run on each word asked
constinit outcome::Result* whole_answers = nullptr;
const check::Plan* asked_plan = nullptr;
against::Options asking;

void keep_answer(long place, const Result& result, const check::Compact& answer) {
    answers[place] = answer;
    answer_budgets[place] = check::program_budget(*asked_plan, result);
    if (whole_answers != nullptr) {
        whole_answers[place] = result;
    }
}

// The reference's answers about the `count` words of `file` in `asked_words`, each with
// the program's budget on it, and with `results` their whole results.
void ask_about(int file, long count, Result* results = nullptr) {
    const Entry& entry = (*entries)[static_cast<std::size_t>(file)];
    asking.reference = reference;
    asking.plan = entry.plan;
    asking.reference_timeout = reference_timeout;
    asked_plan = &entry.plan;
    whole_answers = results;
    against::ask_reference("2sa", asking, entry.alphabet.data(), asked_words, count, keep_answer);
}

// A worker's answer about its chunk; a reference that failed it, said.
struct Reply {
    check::Summary summary;
    bool failed;
    std::size_t length;
    char message[1024];
};
constinit Reply reply = {};
int replies = -1; // where this worker's replies go

void send_refusal(std::string_view message) {
    reply.failed = true;
    reply.length = std::min(message.size(), sizeof reply.message);
    std::memcpy(reply.message, message.data(), reply.length);
    child::write_all(replies, &reply, sizeof reply);
}

// ---- Words in workers: both runs of a word -----------------------------------------

// The program's result of word `n` of `file`, the reference's first where it runs here:
// it sets the program's budget; with a program as reference `budget` and `form` are its
// answer's.
check::Compact run_both(int file, long n, long budget, check::Form form, check::Shown& both) {
    load(file);
    const check::Plan& plan = (*entries)[static_cast<std::size_t>(file)].plan;
    const check::Word w = check::word(plan, n);
    if (by_program) {
        return against::program_compact(mine_mapped, w, budget, form, both.program);
    }
    check::run_word(theirs_mapped, w, plan.budget, both.reference);
    check::run_word(mine_mapped, w, check::program_budget(plan, both.reference), both.program);
    return check::compact(both.program);
}

struct Task {
    int file;
    long from, to;
};

void work(int in, int out) {
    replies = out;
    against::on_refusal(send_refusal);
    static constinit check::Shown both{};
    for (Task task; child::read_all(in, &task, sizeof task);) {
        reply.summary = check::Summary{};
        load(task.file);
        const check::Plan& plan = (*entries)[static_cast<std::size_t>(task.file)].plan;
        if (by_program) {
            for (long n = task.from; n < task.to; ++n) {
                asked_words[n - task.from] = n;
            }
            ask_about(task.file, task.to - task.from);
        }
        for (check::Walk walk(plan, task.from); walk.number() < task.to; walk.next()) {
            const long k = walk.number() - task.from;
            if (by_program) {
                const check::Compact mine_c = against::program_compact(
                    mine_mapped, walk.word(), answer_budgets[k], answers[k].form, both.program);
                check::count(reply.summary, walk.number(), mine_c, answers[k], show);
                continue;
            }
            check::run_word(theirs_mapped, walk.word(), plan.budget, both.reference);
            check::run_word(mine_mapped, walk.word(), check::program_budget(plan, both.reference),
                            both.program);
            check::count(reply.summary, walk.number(), check::compact(both.program),
                         check::compact(both.reference), show);
        }
        if (!child::write_all(out, &reply, sizeof reply)) {
            return;
        }
    }
}

struct One {
    int file;
    long n;
    long budget;
    check::Form form;
};

// Both results of a word, and the program's as far as agreement goes.
struct One_word {
    check::Shown both;
    check::Compact program;
};

void work_on_one(int in, int out) {
    One one{};
    if (!child::read_all(in, &one, sizeof one)) {
        return;
    }
    static constinit One_word result{};
    result.program = run_both(one.file, one.n, one.budget, one.form, result.both);
    child::write_all(out, &result, sizeof result);
}

// The results of word `n` of `file` in a process of its own: a run that kills it is the
// program's result, a crash. With a program as reference, `budget` and `form` are its
// answer's, and the reference's result is not here.
const One_word& one_word(int file, long n, long budget = 0, check::Form form = {}) {
    child::Process process;
    const char* lacking = nullptr;
    if (!child::start(process, work_on_one, lacking)) {
        give_up(lacking);
    }
    static constinit One_word result{};
    const One one{file, n, budget, form};
    const bool whole = child::send(process, &one, sizeof one) &&
                       child::read_all(process.from, &result, sizeof result);
    const int raw = child::finish(process);
    if (!whole) {
        const Entry& entry = (*entries)[static_cast<std::size_t>(file)];
        result.both.program =
            outcome::crashed(WIFSIGNALED(raw), WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw));
        result.program = check::compact(result.both.program);
        if (!by_program) {
            result.both.reference = check::run_word(theirs, entry.alphabet.data(),
                                                    check::word(entry.plan, n), entry.plan.budget);
        }
    }
    return result;
}

// Every checked file's words in chunks, in one queue, each chunk to whichever worker is
// free; a chunk whose worker died is run again a word a process, so that the word that
// kills is found.
void check_all() {
    std::vector<Task> tasks;
    long total = 0;
    for (const Entry& entry : *entries) {
        total += entry.state == State::checked && !entry.too_many ? check::words(entry.plan) : 0;
    }
    constexpr std::size_t most_workers = 16;
    const std::size_t processors = child::processors(most_workers);
    // Some 16 chunks a worker; a program as reference starts a process a chunk: 4, and
    // long enough to pay for it.
    const long per_chunk = std::clamp(total / static_cast<long>((by_program ? 4 : 16) * processors),
                                      by_program ? 1024L : 64L, most_chunk);
    for (std::size_t f = 0; f < entries->size(); ++f) {
        const Entry& entry = (*entries)[f];
        if (entry.state != State::checked || entry.too_many) {
            continue;
        }
        const long words = check::words(entry.plan);
        for (long from = 0; from < words; from += per_chunk) {
            tasks.push_back({static_cast<int>(f), from, std::min(words, from + per_chunk)});
        }
    }
    std::vector<check::Summary> summaries(tasks.size());
    if (by_program && !tasks.empty()) {
        ask_about(tasks[0].file, 0); // its help read once, here, for every worker
    }
    struct Worker {
        child::Process process;
        std::size_t task;
        bool busy;
    };
    Worker workers[most_workers] = {};
    const std::size_t count = std::min(processors, tasks.size());
    std::size_t next = 0;
    std::size_t done = 0;
    int deaths = 0;
    static constinit Reply received{};
    while (done < tasks.size()) {
        std::size_t working = 0;
        for (std::size_t i = 0; i < count; ++i) {
            Worker& worker = workers[i];
            if (worker.process.pid <= 0 && next < tasks.size()) {
                const char* lacking = nullptr;
                if (!child::start(worker.process, work, lacking)) {
                    give_up(lacking);
                }
                worker.busy = false;
            }
            if (worker.busy) {
                ++working;
                continue;
            }
            if (next == tasks.size() || worker.process.pid <= 0) {
                continue;
            }
            if (!child::send(worker.process, &tasks[next], sizeof(Task))) {
                child::finish(worker.process);
                if (++deaths > 3 * static_cast<int>(count) + 3) {
                    errno = EPIPE;
                    give_up("worker process");
                }
                continue;
            }
            worker.task = next++;
            worker.busy = true;
            ++working;
        }
        if (working == 0) {
            continue;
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
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            worker.busy = false;
            ++done;
            const Task& task = tasks[worker.task];
            if (child::read_all(worker.process.from, &received, sizeof received)) {
                if (received.failed) {
                    // The reference cannot be used: no file can be checked.
                    child::stop_all();
                    std::fwrite(received.message, 1, received.length, stderr);
                    std::exit(trace_driver::exit_data);
                }
                summaries[worker.task] = received.summary;
                continue;
            }
            child::finish(worker.process);
            check::Summary& alone = summaries[worker.task];
            alone = check::Summary{};
            if (by_program) {
                for (long n = task.from; n < task.to; ++n) {
                    asked_words[n - task.from] = n;
                }
                ask_about(task.file, task.to - task.from);
            }
            for (long n = task.from; n < task.to; ++n) {
                const long k = n - task.from;
                const One_word& one =
                    by_program ? one_word(task.file, n, answer_budgets[k], answers[k].form)
                               : one_word(task.file, n);
                check::count(alone, n, one.program,
                             by_program ? answers[k] : check::compact(one.both.reference), show);
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (workers[i].process.pid > 0) {
            child::finish(workers[i].process);
        }
    }
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        check::join((*entries)[static_cast<std::size_t>(tasks[t].file)].summary, summaries[t],
                    show);
    }
    // The results shown, the reference asked again for its whole results.
    static constinit Result references[check::most_shown] = {};
    for (std::size_t f = 0; f < entries->size(); ++f) {
        Entry& entry = (*entries)[f];
        const int file = static_cast<int>(f);
        if (by_program && entry.summary.shown_count > 0) {
            std::copy(entry.summary.shown, entry.summary.shown + entry.summary.shown_count,
                      asked_words);
            ask_about(file, entry.summary.shown_count, references);
        }
        for (int i = 0; i < entry.summary.shown_count; ++i) {
            const long n = entry.summary.shown[i];
            if (!by_program) {
                entry.shown.push_back(one_word(file, n).both);
                continue;
            }
            check::Shown both = one_word(file, n, answer_budgets[i], answers[i].form).both;
            both.reference = references[i];
            entry.shown.push_back(both);
        }
    }
}

// ---- The sheet ------------------------------------------------------------------

// What is written into a stream, as a string.
template <typename Write>
std::string written(Write write) {
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* to = open_memstream(&bytes, &length);
    if (to == nullptr) {
        return {};
    }
    write(to);
    std::fclose(to);
    std::string text(bytes, length);
    std::free(bytes);
    return text;
}

std::string without_newline(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// The lines of what reading a file said, each without the file's path before it.
std::vector<std::string> said_lines(const Entry& entry) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < entry.problems.size()) {
        std::size_t end = entry.problems.find('\n', at);
        end = end == std::string::npos ? entry.problems.size() : end;
        std::string line = entry.problems.substr(at, end - at);
        at = end + 1;
        if (line.rfind(entry.path + ":", 0) == 0) {
            line.erase(0, entry.path.size() + 1);
            line.erase(0, line.find_first_not_of(' '));
        }
        lines.push_back(line);
    }
    return lines;
}

std::string first_problem(const Entry& entry) {
    const std::vector<std::string> lines = said_lines(entry);
    std::string first = lines.empty() ? "" : lines[0];
    for (const char* known : {"error: cannot read the file: ", "error: "}) {
        if (entry.state == State::unreadable && first.rfind(known, 0) == 0) {
            first.erase(0, std::strlen(known));
        }
    }
    return first;
}

std::string symbols_text(const Symbol* symbols) {
    std::string text;
    for (const Symbol* s = symbols; *s != nullptr; ++s) {
        text += (s == symbols ? "" : " ");
        text += *s;
    }
    return text;
}

enum class Verdict { agrees, disagrees, in_part, problems, unreadable, other_symbols, too_many };

Verdict verdict_of(const Entry& entry) {
    switch (entry.state) {
    case State::unreadable:
        return Verdict::unreadable;
    case State::problems:
        return Verdict::problems;
    case State::other_symbols:
        return Verdict::other_symbols;
    case State::checked:
        break;
    }
    if (entry.too_many) {
        return Verdict::too_many;
    }
    if (entry.summary.shown_count > 0) {
        return Verdict::disagrees;
    }
    return entry.summary.in_part > 0 || entry.summary.unasked > 0 ? Verdict::in_part
                                                                  : Verdict::agrees;
}

// Each verdict's cell in the table and its words in the summary, for one file and many.
struct Verdict_words {
    const char* cell;
    const char* one;
    const char* many;
};
constexpr Verdict_words verdict_words[] = {
    {"agrees", "agrees", "agree"},
    {"disagrees", "disagrees", "disagree"},
    {"agrees in part", "agrees in part", "agree in part"},
    {"has problems", "has problems", "have problems"},
    {"cannot be read", "cannot be read", "cannot be read"},
    {"reads other symbols", "reads other symbols", "read other symbols"},
    {"too many words", "has too many words", "have too many words"},
};

// The file's line after its name: what its check came to, as a sentence.
std::string sentence(const Entry& entry) {
    switch (verdict_of(entry)) {
    case Verdict::unreadable:
        return "cannot be read: " + first_problem(entry);
    case Verdict::problems:
        return "has problems, not checked; the first: " + first_problem(entry);
    case Verdict::other_symbols:
        return "reads " + symbols_text(entry.alphabet.data()) +
               (by_program
                    ? "; the reference does not read " + entry.unread
                    : "; the reference reads " + symbols_text(input_symbols(reference_file))) +
               ", not checked";
    case Verdict::too_many:
        return "not checked: more than " + std::to_string(against::most_words) +
               " words: lower --up-to or --random";
    case Verdict::agrees:
    case Verdict::disagrees:
    case Verdict::in_part:
        break;
    }
    const std::string line = without_newline(written([&](std::FILE* to) {
        check::report_line(to, "", entry.alphabet.data(), entry.plan, entry.summary,
                           entry.shown.data());
    }));
    return line.substr(std::min<std::size_t>(2, line.size())); // past ": "
}

void put_line(std::FILE* to, const Entry& entry) {
    text::put_escaped(to, entry.path);
    std::fputs(": ", to);
    text::put_escaped(to, sentence(entry));
    std::fputc('\n', to);
    if (asked.show == nullptr) {
        return;
    }
    if (entry.state == State::unreadable) {
        return; // its one line says it all
    }
    if (entry.state == State::problems) {
        for (const std::string& line : said_lines(entry)) {
            std::fputs("  ", to);
            text::put_escaped(to, line);
            std::fputc('\n', to);
        }
        return;
    }
    for (std::size_t i = 1; i < entry.shown.size(); ++i) {
        std::fputs("  then on ", to);
        check::put_quoted_word(to, entry.alphabet.data(),
                               check::word(entry.plan, entry.summary.shown[i]));
        std::fputs(": ", to);
        check::put_result(to, entry.shown[i].program);
        std::fputs("; the reference: ", to);
        check::put_result(to, entry.shown[i].reference);
        std::fputc('\n', to);
    }
}

void put_row(std::FILE* to, const Entry& entry) {
    const Verdict verdict = verdict_of(entry);
    const bool checked =
        verdict == Verdict::agrees || verdict == Verdict::disagrees || verdict == Verdict::in_part;
    std::string word;
    std::string their_result;
    std::string file_result;
    if (verdict == Verdict::disagrees) {
        static char text[check::max_word_text];
        check::word_text(entry.alphabet.data(), check::word(entry.plan, entry.summary.shown[0]),
                         text, sizeof text);
        word = text;
        their_result =
            written([&](std::FILE* out) { check::put_result(out, entry.shown[0].reference); });
        file_result =
            written([&](std::FILE* out) { check::put_result(out, entry.shown[0].program); });
    }
    const std::string fields[] = {entry.path,
                                  verdict_words[static_cast<int>(verdict)].cell,
                                  checked ? std::to_string(entry.summary.checked) : "",
                                  word,
                                  their_result,
                                  file_result,
                                  sentence(entry)};
    for (const std::string& field : fields) {
        std::fputs(&field == fields ? "" : "\t", to);
        tsv::put_field(to, field);
    }
    std::fputc('\n', to);
}

void put_summary(std::FILE* to) {
    int counts[std::size(verdict_words)] = {};
    for (const Entry& entry : *entries) {
        ++counts[static_cast<int>(verdict_of(entry))];
    }
    std::fprintf(to, "%zu file%s:", entries->size(), entries->size() == 1 ? "" : "s");
    bool first = true;
    for (std::size_t v = 0; v < std::size(verdict_words); ++v) {
        if (counts[v] == 0 && v > 1) {
            continue;
        }
        std::fprintf(to, "%s %d %s", first ? "" : ",", counts[v],
                     counts[v] == 1 ? verdict_words[v].one : verdict_words[v].many);
        first = false;
    }
    std::fputc('\n', to);
}

// ---- The page and the document -------------------------------------------------

constinit check::Loading loadings[2] = {};
constinit char titles[2][check::max_word_text + 4200] = {};
constinit trace_document::Titled pair[2] = {};

// Both runs of the first counterexample of a file that disagrees, the file read again.
const trace_document::Titled* first_runs(const Entry& entry) {
    if (verdict_of(entry) != Verdict::disagrees) {
        return nullptr;
    }
    rule_files::read_file(entry.path.c_str(), *program, nullptr);
    loaded = -1;
    mine = check::Side{entry.path.c_str(), &program->as_rules, input_symbols(*program), program,
                       load_stack_of};
    const check::Word w = check::word(entry.plan, entry.summary.shown[0]);
    // Titled as the page of the file's own check titles them.
    static char on[check::max_word_text];
    check::word_text(entry.alphabet.data(), w, on, sizeof on);
    const long budgets[2] = {check::program_budget(entry.plan, entry.shown[0].reference),
                             entry.plan.budget};
    const check::Side* sides[2] = {&mine, &theirs};
    for (int i = 0; i < 2; ++i) {
        std::snprintf(titles[i], sizeof titles[i], "%s on %s", sides[i]->name,
                      w.length == 0 ? "the empty word" : on);
        pair[i] = {titles[i],
                   check::run_of(*sides[i], entry.alphabet.data(), w, budgets[i], loadings[i])};
    }
    return pair;
}

std::string first_word(const Entry& entry) {
    if (verdict_of(entry) != Verdict::disagrees) {
        return "";
    }
    static char text[check::max_word_text];
    check::word_text(entry.alphabet.data(), check::word(entry.plan, entry.summary.shown[0]), text,
                     sizeof text);
    return text;
}

// The page or the document on standard output; false, with errno set, when it could not
// be written whole.
bool write_sheet(const std::string& summary) {
    if (asked.html) {
        if (!trace_page::start_class(reference)) {
            return false;
        }
        for (const Entry& entry : *entries) {
            trace_page::put_class_file(
                entry.path.c_str(), verdict_words[static_cast<int>(verdict_of(entry))].cell,
                sentence(entry).c_str(), first_word(entry).c_str(), first_runs(entry));
        }
        return trace_page::finish_class(summary.c_str());
    }
    trace_document::start_class();
    for (const Entry& entry : *entries) {
        trace_document::put_class_file(entry.path.c_str(), sentence(entry).c_str(),
                                       first_runs(entry));
    }
    return trace_document::finish_class(summary.c_str());
}

} // namespace

int check_class(int argc, char** argv, Rule_file& storage) {
    program = &storage;
    named = new std::vector<std::string>;
    entries = new std::vector<Entry>;
    read_arguments(argc, argv);
    read_numbers();
    reference = asked.reference;
    if (list_path != nullptr) {
        const int status = read_list();
        if (status != 0) {
            return status;
        }
    }
    if (named->empty()) {
        std::fputs("2sa: --against: no file to check: name them after the options, or list "
                   "them in --batch LIST\n",
                   stderr);
        return exit_usage;
    }
    if (fcntl(1, F_GETFD) == -1) {
        text::say_write_error(EBADF);
        return stack_aut::exit_write_error;
    }
    // The reference first: when it cannot be used, no file can be checked.
    by_program = against::is_executable(reference);
    if (!by_program) {
        if (const int status = against::read_reference(reference, reference_file); status != 0) {
            return status;
        }
        theirs = check::Side{reference, &reference_file.as_rules, input_symbols(reference_file),
                             &reference_file, load_stack_of};
        // Every file checked is written with the reference's symbols: too many words for
        // one is too many for all, a fault of the command line.
        int symbols = 0;
        while (theirs.alphabet[symbols] != nullptr) {
            ++symbols;
        }
        if (check::words(plan_for(symbols)) > against::most_words) {
            std::fprintf(stderr, "2sa: --against: more than %ld words: lower --up-to or --random\n",
                         against::most_words);
            return exit_usage;
        }
    }
    entries->resize(named->size());
    for (std::size_t f = 0; f < named->size(); ++f) {
        (*entries)[f].path = (*named)[f];
        sort_out((*entries)[f]);
    }
    if (by_program && (asked.html || asked.document)) {
        std::fprintf(stderr, "2sa: --against: %s needs a rule file as the reference\n",
                     asked.html ? "--html" : "--document");
        return exit_usage;
    }
    check_all();
    // With a page or a document on standard output, the sheet goes to standard error.
    std::FILE* to = asked.html || asked.document ? stderr : stdout;
    if (asked.tsv) {
        std::fputs("file\tverdict\twords\tfirst counterexample\treference result\tfile "
                   "result\tdetail\n",
                   to);
    }
    int status = 0;
    for (const Entry& entry : *entries) {
        (asked.tsv ? put_row : put_line)(to, entry);
        status = verdict_of(entry) == Verdict::agrees ? status : 1;
    }
    std::fflush(stdout); // the table before the summary on standard error
    const std::string summary = written(put_summary);
    std::fputs(summary.c_str(), asked.tsv ? stderr : to);
    if ((asked.html || asked.document) && !write_sheet(without_newline(summary))) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return status;
}

} // namespace class_check

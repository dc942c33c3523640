// Rule files: the reader: a file's bytes from disk, split into lines, read in two passes.
#include "reader.h"

#include "declarations.h"
#include "interpreter.h"
#include "names.h"
#include "problems.h"
#include "rules.h"
#include "scanner.h"
#include "text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace rule_files {

namespace {

using std::string_view;

using declarations::Line_kind;
using problems::said;
using scanner::Scanned_line;

// Calls `each` with every line of the bytes.
template <typename Each>
void for_each_line(string_view bytes, Scanned_line& line, Each each) {
    // Numbers start at 1 again on each walk, so a line has the same number in both passes and in
    // the walk that finds an unreached state.
    std::size_t number = 0;
    while (!bytes.empty() && !problems::stopped()) {
        // The last line need not end in a newline: for "ab\ncd" the first end is 2 and three bytes
        // go; then find gives npos, cut to 2, and the rest goes. An empty file makes no call.
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        line.at = text::part(bytes, 0, end);
        line.number = ++number;
        each(line);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
}

Scanned_line line_read;

// What each line is, as the first pass tells it to the second.
Line_kind line_kind[max_file_bytes + 2]; // by line number: a line takes a byte at least

} // namespace

Report read(const char* file_path, const char* bytes, std::size_t length, Rule_file& program,
            std::FILE* problems_to, bool checking) {
    problems::start(file_path, problems_to);
    // Everything but the file's bytes, which may be the ones being read.
    program.name = program.purpose = nullptr;
    program.symbols = program.sets = program.registers = program.states = program.rules = 0;
    program.conditions = program.actions = 0;
    program.has_alphabet = program.has_input = program.has_stack = false;
    program.alphabet[0] = program.input[0] = program.stack[0] = nullptr;
    // define_set works out each set's start from the one before it, so the first needs this seed.
    program.set_first[0] = 0;
    program.text_used = 0;
    program.as_rules = stack_aut::Rules{};
    names::start(program);
    declarations::start(program);
    rules::start(program, checking);
    // Must come before the passes: line numbers index line_kind, and a file of max_file_bytes
    // newlines reaches 262144, still inside its 262146 entries.
    if (length > max_file_bytes) {
        problems::of_file(said(problems::P::file_too_large));
        problems::put();
        return problems::report();
    }
    const string_view all(bytes, length);
    // The whole file goes through this pass before a rule is read, so a rule can go to a state
    // declared further down.
    for_each_line(all, line_read, [](Scanned_line& line) {
        line_kind[line.number] = declarations::first_pass(line);
    });
    for_each_line(all, line_read,
                  [](Scanned_line& line) { rules::second_pass(line, line_kind[line.number]); });
    // Waits for the second pass to end, since the alphabet may name a set whose line comes after
    // its own.
    rules::read_alphabet(line_read);
    if (program.name == nullptr) {
        problems::of_file(said(problems::P::not_named));
    }
    if (program.states == 0) {
        problems::of_file(said(problems::P::no_state));
    }
    // Every state is left alone by the rules but the first, where a run starts.
    for (int i = 1; i < program.states; ++i) {
        // A state counts as reached once a go or a call names it, even from its own rules.
        if (!rules::reached(i)) {
            const names::Name* n = names::find(program.state[i].name);
            Scanned_line at{};
            for_each_line(all, at, [&](Scanned_line& l) {
                if (l.number == n->line) {
                    scanner::split(l, true);
                    scanner::problem_at(l, l.word[1].column,
                                        said(problems::P::never_reached, n->text), true);
                }
            });
        }
    }
    const Report report = problems::report();
    // Warnings alone do not keep the program from being prepared.
    if (report.errors == 0) {
        prepare(program);
    }
    problems::put();
    return report;
}

Reading read_file(const char* file_path, Rule_file& program, std::FILE* problems_to,
                  bool checking) {
    const int fd = open(file_path, O_RDONLY);
    std::size_t length = 0;
    bool failed = fd < 0;
    while (!failed && length <= max_file_bytes) {
        // Asks for one byte past the limit: a larger file stops at max_file_bytes + 1, which read
        // then refuses, and the rest stays unread.
        const ssize_t n = ::read(fd, program.file + length, max_file_bytes + 1 - length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        failed = n < 0;
        if (n <= 0) {
            break;
        }
        length += static_cast<std::size_t>(n);
    }
    // Taken before close, which may change errno.
    const int error = errno;
    if (fd >= 0) {
        close(fd);
    }
    if (failed) {
        // read, which otherwise starts the problems, is not reached on this path.
        problems::start(file_path, problems_to);
        problems::unreadable(std::strerror(error));
        return Reading::unreadable;
    }
    const Report r = read(file_path, program.file, length, program, problems_to, checking);
    return r.errors > 0 ? Reading::problems : Reading::ok;
}

} // namespace rule_files

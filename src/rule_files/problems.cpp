// Rule files: the problems of a file, kept as they are found and written in the order of its lines.
#include "problems.h"
#include "escape.h"
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rule_files::problems {

namespace {

using std::string_view;

const char* path;
std::FILE* to;
Report counted;
bool full; // max_problems errors were found

void put_escaped(string_view bytes) { text::put_escaped(to, bytes); }

// How many columns a byte takes once escaped; a tab stays a tab.
void put_caret_under(string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        std::fputs(byte == '\t' ? "\t" : byte >= 0x20 && byte < 0x7f ? " " : "    ", to);
    }
    std::fputs("^\n", to);
}

// A long line is shown around the column.
constexpr std::size_t shown_before = 60, shown_after = 100;

void put_line(string_view line, std::size_t column) {
    const std::size_t at = column - 1;
    const std::size_t from = at > shown_before ? at - shown_before : 0;
    const std::size_t until = std::min(line.size(), at + shown_after);
    const char* before = from > 0 ? "..." : "";
    std::fputs(before, to);
    for (const char c : text::part(line, from, until - from)) {
        if (c == '\t') {
            std::fputc('\t', to);
        } else {
            put_escaped(string_view(&c, 1));
        }
    }
    std::fputs(until < line.size() ? "...\n" : "\n", to);
    std::fputs(before, to);
    put_caret_under(text::part(line, from, at - from));
}

// Problems are kept and then written in the order of their lines.
struct Problem {
    std::size_t line = 0; // 0: the whole file's
    std::size_t column = 0;
    bool warning = false;
    string_view text; // the line
    std::size_t length = 0;
    char message[512] = {};
};

constexpr int max_kept = 2 * max_problems;
Problem kept_problems[max_kept];
int problems;

} // namespace

void start(const char* file_path, std::FILE* problems_to) {
    path = file_path;
    to = problems_to;
    counted = Report{};
    full = false;
    problems = 0;
}

void at(std::size_t line, std::size_t column, string_view text, const Message& message,
        bool warning) {
    if (full) {
        return;
    }
    if (warning) {
        ++counted.warnings;
    } else if (++counted.errors == max_problems) {
        full = true;
    }
    // Warnings take no room errors need.
    if (problems < max_kept && (!warning || counted.warnings <= max_problems)) {
        Problem& p = kept_problems[problems++];
        p.line = line;
        p.column = column;
        p.warning = warning;
        p.text = text;
        p.length = std::min(message.length, sizeof p.message);
        std::memcpy(p.message, message.bytes, p.length);
    }
}

void of_file(const Message& message) { at(0, 0, {}, message, false); }

bool stopped() { return full; }

Report report() { return counted; }

void unreadable(const char* error) {
    if (to != nullptr) {
        put_escaped(path);
        std::fputs(": error: ", to);
        put_escaped(said(P::unreadable, error).text());
        std::fputc('\n', to);
    }
}

void say(std::size_t number, std::size_t column, string_view line, string_view head,
         string_view message) {
    if (to == nullptr) {
        return;
    }
    put_escaped(path);
    std::fprintf(to, ":%zu:%zu: ", number, column);
    put_escaped(head);
    std::fputs(": ", to);
    put_escaped(message);
    std::fputc('\n', to);
    if (!line.empty()) {
        put_line(line, column);
    }
}

namespace {

void put_problem(const Problem& problem) {
    put_escaped(path);
    if (problem.line != 0) {
        std::fprintf(to, ":%zu:%zu", problem.line, problem.column);
    }
    std::fputs(problem.warning ? ": warning: " : ": error: ", to);
    put_escaped(string_view(problem.message, problem.length));
    std::fputc('\n', to);
    if (problem.line != 0) {
        put_line(problem.text, problem.column);
    }
}

} // namespace

// In the order of the lines and columns, the whole file's last.
void put() {
    if (to == nullptr) {
        return;
    }
    auto before = [](const Problem& a, const Problem& b) {
        const std::size_t la = a.line == 0 ? SIZE_MAX : a.line;
        const std::size_t lb = b.line == 0 ? SIZE_MAX : b.line;
        return la != lb ? la < lb : a.column < b.column;
    };
    // Few problems: an insertion sort, which keeps the order of a line's equal columns.
    for (int i = 1; i < problems; ++i) {
        for (int k = i; k > 0 && before(kept_problems[k], kept_problems[k - 1]); --k) {
            std::swap(kept_problems[k], kept_problems[k - 1]);
        }
    }
    for (int i = 0; i < problems; ++i) {
        put_problem(kept_problems[i]);
    }
    // The warnings past those kept are counted, so that none goes unsaid.
    int warnings_kept = 0;
    for (int i = 0; i < problems; ++i) {
        warnings_kept += kept_problems[i].warning ? 1 : 0;
    }
    if (counted.warnings > warnings_kept) {
        put_escaped(path);
        const std::size_t more = static_cast<std::size_t>(counted.warnings - warnings_kept);
        text::Text<24> number;
        number << more;
        std::fputs(": warning: ", to);
        put_escaped(said(P::more_warnings, number.text()).text());
        std::fputc('\n', to);
    }
    if (full) {
        put_escaped(path);
        std::fputs(": error: ", to);
        put_escaped(said(P::stopped).text());
        std::fputc('\n', to);
    }
}

Message said(P id, string_view a, string_view b, string_view c) {
    constexpr string_view hole = "…";
    string_view text = problem_texts[static_cast<std::size_t>(id)].text;
    Message m;
    for (const string_view filling : {a, b, c}) {
        const std::size_t at = text.find(hole);
        if (at == string_view::npos) {
            break;
        }
        m << text::part(text, 0, at) << text::part(filling, 0, 64)
          << (filling.size() > 64 ? "..." : "");
        text.remove_prefix(at + hole.size());
    }
    m << text;
    return m;
}

} // namespace rule_files::problems

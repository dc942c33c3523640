// Exercise: the playground page as 2sa was built with it, the exercise's data and script put in
// after its body's start.
#include "exercise.h"

#include "check.h"
#include "escape.h"
#include "js_text.h"
#include "reader.h"
#include "reading.h"
#include "runs.h"
#include "trace_tool.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

#if __has_include("exercise_page.h")
#include "exercise_page.h"
// Sizes, not a search for the ends, which is too long a loop for the compiler.
constexpr std::span<const std::string_view> built_page = exercise_page::page;
// `sizeof` counts the array's closing zero, hence the minus one.
constexpr std::string_view built_hook(exercise_page::hook, sizeof exercise_page::hook - 1);
#else
// Both stay empty here, so `write_page` gathers an empty page and refuses before it reads any
// file.
constexpr std::span<const std::string_view> built_page;
constexpr std::string_view built_hook;
#endif

namespace exercise {

namespace {

using stack_aut::Symbol;

constexpr std::size_t most_text = 1 << 20;

// Does not return, so callers go straight on without a check: what follows a call may take the
// refused case as excluded.
[[noreturn]] void refuse(const char* what, const char* text = nullptr) {
    std::fprintf(stderr, "2sa: --exercise: %s", what);
    if (text != nullptr) {
        std::fputs(" '", stderr);
        // Before `::` only namespaces and types are looked up, so the parameter `text` does not
        // hide the namespace.
        text::put_escaped(stderr, text);
        std::fputs("'", stderr);
    }
    std::fputc('\n', stderr);
    std::exit(trace_driver::exit_usage);
}

// The whole of a regular file of at most `most_text` bytes, or a message and 66 or 65.
std::string read_text(const char* path) {
    struct stat about {};
    // Checked before opening: `fopen` can succeed on a directory and would wait for a writer on a
    // named pipe.
    const char* why = stat(path, &about) != 0   ? std::strerror(errno)
                      : !S_ISREG(about.st_mode) ? "not a regular file"
                                                : nullptr;
    std::FILE* in = why == nullptr ? std::fopen(path, "rb") : nullptr;
    if (in == nullptr) {
        std::fputs("2sa: --exercise: cannot read '", stderr);
        text::put_escaped(stderr, path);
        std::fprintf(stderr, "': %s\n", why != nullptr ? why : std::strerror(errno));
        std::exit(trace_driver::exit_no_input);
    }
    std::string text;
    char piece[1 << 16];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, in)) > 0;) {
        text.append(piece, n);
    }
    std::fclose(in);
    // Measured on the bytes read, not on `st_size`; a file of exactly 1048576 bytes still passes.
    if (text.size() > most_text) {
        std::fputs("2sa: --exercise: '", stderr);
        text::put_escaped(stderr, path);
        std::fprintf(stderr, "' is longer than %zu bytes\n", most_text);
        std::exit(trace_driver::exit_data);
    }
    return text;
}

// `a_1` and `_` pass, `1a`, `+` and the empty text do not. The casts matter, since the character
// tests are undefined for negative values.
bool is_name(std::string_view text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) {
        return false;
    }
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

// A file to start from: the reference's input symbols and one state that rejects.
std::string starting_file(const Symbol* alphabet) {
    // The symbols are written bare into the rule file, so one that is no name ends the run. For
    // the symbols a and b, `names` becomes "a b" and serves both the `symbols` and the `set` line.
    std::string names;
    for (const Symbol* s = alphabet; *s != nullptr; ++s) {
        if (!is_name(*s)) {
            refuse("the reference's input symbols are not all names: give --start FILE");
        }
        if (s != alphabet) {
            names += ' ';
        }
        names += *s;
    }
    return "# Your rule file: an automaton for the task.\n"
           "automaton exercise\n\n"
           "symbols " +
           names + "\nset letters = " + names +
           "\nalphabet letters\n\n"
           "state start_1\n"
           "  always -> KO\n";
}

// `add` has no parameter for its target, so the string goes through this pointer, which must be
// set before `add` or `add_field` is called.
std::string* json = nullptr;
void add(const char* bytes, std::size_t length) { json->append(bytes, length); }

// A size of 1 means that only the opening brace is there, so the first field gets no comma:
// `{"task":`, then `,"start":`. The name goes in unescaped and must need no escaping.
void add_field(const char* name, std::string_view value) {
    *json += json->size() > 1 ? ",\"" : "\"";
    *json += name;
    *json += "\":";
    js_text::put_string(value, add);
}

} // namespace

// Everything is read and put together before the first byte goes to standard output, so a refusal
// leaves no partial page there.
int write_page(int argc, char** argv, rule_files::Rule_file& storage) {
    if (argc < 3) {
        refuse("needs REFERENCE: 2sa --exercise REFERENCE [--task TEXT_FILE] [--start FILE]");
    }
    const char* reference = argv[2];
    const char* task_path = nullptr;
    const char* start_path = nullptr;
    // Options come in pairs of name and value; of one given twice, the last value counts.
    for (int i = 3; i < argc; i += 2) {
        const bool task = std::strcmp(argv[i], "--task") == 0;
        if (!task && std::strcmp(argv[i], "--start") != 0) {
            refuse("takes --task TEXT_FILE and --start FILE, not", argv[i]);
        }
        if (i + 1 == argc) {
            refuse("missing argument of", argv[i]);
        }
        (task ? task_path : start_path) = argv[i + 1];
    }
    // Joined before the search, so that the body tag is found even where it runs across two
    // pieces.
    std::string page;
    for (const std::string_view piece : built_page) {
        page += piece;
    }
    const std::size_t body = page.find("<body>\n");
    if (page.empty() || body == std::string::npos) {
        refuse("this 2sa was built without the playground page (no WebAssembly toolchain)");
    }
    if (const int status =
            trace_driver::exit_status(rule_files::read_file(reference, storage, stderr));
        status != 0) {
        return status;
    }
    // Ends at a null pointer, as both loops over it rely on.
    const Symbol* alphabet = storage.has_alphabet ? storage.alphabet : storage.vocabulary;
    const std::string task = task_path != nullptr ? read_text(task_path) : "";
    // The starting file is made only without `--start`, so a reference with symbols that are not
    // names still works when a file is given.
    const std::string start =
        start_path != nullptr ? read_text(start_path) : starting_file(alphabet);
    std::string data = "{";
    // Points at a local string, so it must not be used once this function has returned.
    json = &data;
    add_field("task", task);
    add_field("start", start);
    // The length is bounded by the array, so a text that fills it without a closing zero is still
    // taken whole.
    add_field("reference",
              std::string_view(storage.file, strnlen(storage.file, sizeof storage.file)));
    data += ",\"alphabet\":[";
    for (const Symbol* s = alphabet; *s != nullptr; ++s) {
        data += s == alphabet ? "" : ",";
        js_text::put_string(*s, add);
    }
    // The steps of 2sa --against, so that the page's check budgets every run as it does.
    data += "],\"budget\":" + std::to_string(check::Plan{}.budget) + "}";
    // 7 is the length of `<body>` and its newline. The data goes ahead of the hook because a
    // script run during parsing finds only the elements before it.
    const std::size_t at = body + 7;
    std::fwrite(page.data(), 1, at, stdout);
    std::fputs("<script type=\"application/json\" id=\"exercise\">", stdout);
    std::fwrite(data.data(), 1, data.size(), stdout);
    std::fputs("</script>\n<script>\n", stdout);
    std::fwrite(built_hook.data(), 1, built_hook.size(), stdout);
    std::fputs("</script>\n", stdout);
    std::fwrite(page.data() + at, 1, page.size() - at, stdout);
    // The writes above go unchecked: `ferror` remembers a failure among them, and `fflush` brings
    // out one in the bytes still buffered.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return 0;
}

} // namespace exercise

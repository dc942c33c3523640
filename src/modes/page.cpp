// Trace page: the page around a run's steps, or two runs' side by side, with the viewer put in.
#include "page.h"

#include "class_sheet_text.h"
#include "diagram.h"
#include "escape.h"
#include "first_difference.h"
#include "gathered.h"
#include "graphviz_text.h"
#include "interpreter.h"
#include "js_text.h"
#include "latex_rows.h"
#include "step_records.h"
#include "viewer_text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace trace_page {

namespace {

// Everything the page needs is in it: no request leaves it, as the policy says; Graphviz,
// compiled to WebAssembly, lays its state diagrams out. The viewer's and the diagram's
// style and scripts, and the elements of one run, come from src/viewer, put in when the
// page is built.
constexpr char page_head[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; worker-src blob:; img-src data:">
<link rel="icon" href="data:,">
<title>Trace</title>
<style>
)html";

constexpr char page_header[] = R"html(</style>
</head>
<body>
<p id="cut">This page is cut short: its end is missing, so it cannot show the run.</p>
<header class="trace">
<h1 id="title">Trace</h1>
<nav>
)html";

// After the viewer's step bar (src/viewer/step_bar.html).
constexpr char header_end[] = "</nav>\n</header>\n";

// The place of two runs: the viewer builds both columns inside #pair. The elements of
// one run are the viewer's own (src/viewer/run.html).
constexpr char two_runs[] = "<div id=\"pair\" hidden></div>\n";

// The place of the state diagrams, which the diagram's script fills: beside the run's
// configuration where it fits, or moved into each column of a pair.
constexpr char diagrams[] = "<div id=\"diagrams\" class=\"diagrams\" hidden></div>\n";

constexpr char data_start[] = "<script>\nvar traceData = {\n";

// The data ends its script, Graphviz is one of its own, so that it fails alone where the
// browser cannot run it, and the viewer, the diagram and their start make the last.
constexpr char script_start[] = "</script>\n<script>\n";
constexpr char page_end[] =
    "traceDiagram.showPage(window.traceData);\n"
    "traceViewer.showPage(window.traceData);\n</script>\n</body>\n</html>\n";

// ---- Writing --------------------------------------------------------------

// The page goes to its own descriptor, a copy of standard output, through this buffer;
// the first failed write stays on record in `write_failed` and ends the writing.
int page_fd = -1;
int write_failed; // the errno of the first failed write, or 0

void write_page(const char* at, std::size_t length) {
    while (length > 0 && write_failed == 0) {
        const ssize_t n = ::write(page_fd, at, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            write_failed = n < 0 ? errno : EIO;
            break;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
    }
}
constinit text::Gathered<1 << 16> out{write_page};

void flush_out() { out.hand_on(); }
inline void put(const char* bytes, std::size_t length) { out.put(bytes, length); }
inline void put(std::string_view text) { out.put(text); }
void put_number(long n) { out.put_number(n); }

void put_string(std::string_view text) { js_text::put_string(text, put); }

// The records of a run's steps, as the viewer reads them.
constinit step_records::Writer records{put, step_records::Notation::script};

// For the run, descriptor 1 is standard error's, so that what a rule program writes to
// standard output cannot break the page; without standard error, nowhere.
bool set_aside_standard_output() {
    page_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (page_fd < 0) {
        return false;
    }
    std::fflush(stdout);
    // Unbuffered: a rule program's lines reach standard error in turn with the rest.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (dup2(2, 1) < 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    return true;
}

void restore_standard_output() {
    std::fflush(stdout);
    dup2(page_fd, 1);
}

// The page up to its data: the head with the viewer's style, the navigation, and the
// elements of one run, or the place of two.
void put_start(bool pair) {
    put(page_head);
    put(viewer_text::style);
    put(viewer_text::diagram_style);
    put(page_header);
    put(viewer_text::step_bar);
    put(header_end);
    if (pair) {
        put(two_runs);
        put(diagrams);
    } else {
        put("<div class=\"beside\">\n<main>\n");
        put(viewer_text::run);
        put("</main>\n");
        put(diagrams);
        put("</div>\n");
    }
    put(data_start);
}

constinit diagram::Graph graph;

// A rule file's state diagram, what the page lays out and lights; a program with no rule
// file has its states and the steps of its run drawn instead.
void put_diagram(const stack_aut::Rules& rules) {
    const rule_files::Rule_file* file = rule_files::file_of(rules);
    if (file == nullptr) {
        return;
    }
    // The file was read into storage that was all zeros, and a file read without problems
    // holds no zero byte: its bytes end at the first.
    diagram::describe(*file, std::string_view(file->file, strnlen(file->file, sizeof file->file)),
                      graph);
    put("diagram: ");
    if (!diagram::put_page_data(graph, put)) {
        put("undefined");
    }
    put(",\n");
}

// A run's part of the data: its states, the records of its steps and how it ended. What
// the rules write to standard output meanwhile goes to standard error.
stack_aut::End put_run(const stack_aut::Run& run, const char* const* state_names) {
    put("states: [");
    for (const char* const* name = state_names; name != nullptr && *name != nullptr; ++name) {
        put(name == state_names ? "" : ", ");
        put_string(*name);
    }
    put("],\n");
    // Where the program names its rules, the text of each, for the row that one made.
    if (run.rules->rule_source != nullptr) {
        put("rules: ");
        step_records::write_rules(*run.rules, put, step_records::Notation::script);
        put(",\n");
    }
    put_diagram(*run.rules);
    put("lines: [\n");
    const stack_aut::End end = stack_aut::run(run, records);
    put("],\nend: {status: ");
    put_number(stack_aut::status_of(end.how));
    put(", signal: 0, error: ");
    put_string(end.how == stack_aut::Ending::compiler_error
                   ? latex_rows::message_text(end.format, end.operand)
                   : "");
    put(", budget: ");
    put_number(end.how == stack_aut::Ending::budget_spent ? end.steps : 0);
    put(", loop: ");
    put_number(end.how == stack_aut::Ending::loops ? end.loop_from : -1);
    put("}");
    return end;
}

// The end of the data, the viewer and its start; false, with errno set, when the page
// could not be written whole.
bool finish() {
    put(",\ncomplete: true};\n");
    put(script_start);
    for (const std::string_view piece : graphviz_text::script) {
        put(piece);
    }
    put(script_start);
    put(viewer_text::script);
    put(viewer_text::diagram_script);
    put(page_end);
    flush_out();
    close(page_fd);
    if (write_failed != 0) {
        errno = write_failed;
        return false;
    }
    return true;
}

} // namespace

int write(const trace_driver::Program& program, const stack_aut::Run& run, char* const* args,
          int count) {
    if (!set_aside_standard_output()) {
        const int reason = errno;
        text::say_write_error(reason);
        return stack_aut::exit_write_error;
    }
    put_start(false);
    put("program: ");
    put_string(program.name);
    put(",\nargs: [");
    for (int i = 0; i < count; ++i) {
        put(i == 0 ? "" : ", ");
        put_string(args[i]);
    }
    put("],\n");
    const stack_aut::End end = put_run(run, program.state_names);
    std::fflush(stdout); // what the rules wrote comes before what the end says
    latex_rows::say_end(end);
    if (program.explain != nullptr) {
        program.explain(end);
    }
    restore_standard_output();
    if (!finish()) {
        text::say_write_error(errno);
        return stack_aut::exit_write_error;
    }
    return stack_aut::status_of(end.how);
}

bool write_pair(const trace_driver::Program& program, const trace_document::Titled (&runs)[2]) {
    const check::Difference difference = check::first_difference(runs[0].run, runs[1].run);
    if (!set_aside_standard_output()) {
        return false;
    }
    put_start(true);
    put("program: ");
    put_string(program.name);
    put(",\npair: [\n");
    for (const trace_document::Titled& each : runs) {
        put(&each == runs ? "{title: " : ",\n{title: ");
        put_string(each.title);
        put(", data: {\n");
        put_run(each.run, each.run.rules->state_names);
        put("}}");
    }
    put("],\ndifference: ");
    put_string(difference.sentence.text());
    std::fflush(stdout);
    restore_standard_output();
    return finish();
}

namespace {

// The sheet of a class check, above the place of two runs.
constexpr char sheet[] = R"html(<main class="sheet">
<table id="sheet">
<thead><tr><th>file</th><th>verdict</th><th>line</th><th>first counterexample</th></tr></thead>
<tbody></tbody>
</table>
<p id="summary" data-role="summary"></p>
</main>
)html";

constexpr char class_end[] = "classSheet.show(window.traceData);\n</script>\n</body>\n</html>\n";

bool first_file = true;

} // namespace

bool start_class(const char* reference) {
    if (!set_aside_standard_output()) {
        return false;
    }
    put(page_head);
    put(viewer_text::style);
    put("#sheet td, #sheet th { text-align: left; padding: 0.2em 0.6em; vertical-align: top; }\n"
        "#sheet tr[data-shown] { background: #eef; }\n");
    put(page_header);
    put(viewer_text::step_bar);
    put(header_end);
    put(sheet);
    put(two_runs);
    put(data_start);
    put("program: \"2sa\",\nreference: ");
    put_string(reference);
    put(",\nfiles: [\n");
    first_file = true;
    return true;
}

void put_class_file(const char* file, const char* verdict, const char* line, const char* word,
                    const trace_document::Titled* runs) {
    put(first_file ? "{file: " : ",\n{file: ");
    first_file = false;
    put_string(file);
    put(", verdict: ");
    put_string(verdict);
    put(", line: ");
    put_string(line);
    put(", word: ");
    put_string(word);
    put(", pair: ");
    if (runs == nullptr) {
        put("null}");
        return;
    }
    for (int i = 0; i < 2; ++i) {
        put(i == 0 ? "[{title: " : ",\n{title: ");
        put_string(runs[i].title);
        put(", data: {\n");
        put_run(runs[i].run, runs[i].run.rules->state_names);
        put("}}");
    }
    put("]}");
}

bool finish_class(const char* summary) {
    put("],\nsummary: ");
    put_string(summary);
    put(",\ncomplete: true};\n");
    put(script_start);
    put(viewer_text::script);
    put("\n");
    put(class_sheet_text::script);
    put(class_end);
    std::fflush(stdout);
    restore_standard_output();
    flush_out();
    close(page_fd);
    if (write_failed != 0) {
        errno = write_failed;
        return false;
    }
    return true;
}

} // namespace trace_page

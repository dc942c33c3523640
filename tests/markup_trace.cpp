// A test rule program whose symbols, user state and output are markup: a page must show them as
// text.
//
// It pushes a symbol of its vocabulary that reads as markup, then one with a blank in
// it together with one outside the vocabulary that would end a script, sets a user
// state and an output that would be markup too, and accepts. With MARKUP_TRACE_NOISE=N
// in the environment it first writes N bytes to standard error, with
// MARKUP_TRACE_SAY=TEXT a line of TEXT among its rows, as a rule program under
// investigation may, and with MARKUP_TRACE_FOREVER set it never ends.
#include "stack_aut.h"
#include "stack_aut_version.h"
#include "trace_driver.h"

#include <cstdio>
#include <cstdlib>

using namespace stack_aut;

namespace {

const char tag[] = "<b>&\"x\"";
const char blank[] = "a b";
const char script_end[] = "</script><script>window.injected=1</script>";
const char user_markup[] = "<i>user</i> & \"state\"";

const Symbol vocabulary[] = {tag, blank, nullptr};
const Symbol word[] = {tag, blank, nullptr};
const char* const state_names[] = {"markup_1", "markup_2", "markup_3",
                                   "markup_4", "markup_5", nullptr};

const char* user;
const char* c_user;

void markup_2();
void markup_3();
void markup_4();
void markup_5();

void markup_1() {
    // A line of its own between the rows, as a program under investigation may print.
    if (const char* say = std::getenv("MARKUP_TRACE_SAY")) {
        std::fputs(say, stdout);
        std::fputs(" \\\\\n", stdout);
    }
    IP_right();
    go_to(markup_2);
}

void markup_2() {
    if (IP_at(tag) != 0) {
        IP_right();
        replace(nullptr, string1(tag));
        go_to(markup_3);
    }
}

void markup_3() {
    if (IP_at(blank) != 0) {
        IP_right();
        replace(nullptr, string2(blank, script_end));
        user = user_markup;
        output("<img src=x onerror=\"window.injected = 2\"> %s", "a&b<c>");
        go_to(markup_4);
    }
}

void markup_4() { go_to(std::getenv("MARKUP_TRACE_FOREVER") != nullptr ? markup_5 : OK); }

// Back and forth between the two, for a run that never ends.
void markup_5() { go_to(markup_4); }

// Written once, before the first row reaches standard output.
void make_noise() {
    const char* asked = std::getenv("MARKUP_TRACE_NOISE");
    long left = asked != nullptr ? std::atol(asked) : 0;
    static char line[64] = "wr_info: the rule program under investigation says this\n";
    for (; left > 0; left -= static_cast<long>(sizeof line - 1)) {
        const auto n = static_cast<std::size_t>(left < 63 ? left : 63);
        std::fwrite(line, 1, n, stderr);
    }
}

} // namespace

namespace stack_aut {

const State state[] = {markup_1, markup_2, markup_3, markup_4, markup_5, nullptr};

int user_state_has_changed() {
    const int changed = user != c_user ? 1 : 0;
    c_user = user;
    return changed;
}

void print_user_state() {
    static bool noisy = true;
    if (noisy) {
        noisy = false;
        make_noise();
    }
    if (user != nullptr) {
        std::fputs(user, stdout);
    }
}

} // namespace stack_aut

int main(int argc, char** argv) {
    const trace_driver::Program program{
        .name = "markup-trace",
        .version = stack_aut::version,
        .purpose = "Traces a rule program whose texts are markup.",
        .vocabulary = vocabulary,
        .markers_as_tokens = false,
        .state_names = state_names,
        .input = word,
        .stack = nullptr,
        .initial = markup_1,
        .takes_stack_tokens = false,
        .input_form = {},
        .stack_form = {},
    };
    return trace_driver::main(program, argc, argv);
}

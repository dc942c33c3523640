// Step records: the viewer's records of a run's rows, written as a script's literals or as JSON.
#include "step_records.h"

#include "js_text.h"
#include "latex_rows.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace step_records {

namespace {

using stack_aut::Step;

void put_text(Put put, std::string_view text) { put(text.data(), text.size()); }

void put_number(Put put, long n) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    put(digits, static_cast<std::size_t>(r.ptr - digits));
}

// JSON allows no comma after the last record, so there the comma goes before the next.
void open_record(Put put, Notation notation, bool first_of_run) {
    put_text(put, notation == Notation::script ? "{" : first_of_run ? "\n{" : ",\n{");
}

void close_record(Put put, Notation notation) {
    put_text(put, notation == Notation::script ? "},\n" : "}");
}

// Starts the next field of a record: its key, after a comma unless it is the first.
void field(Put put, Notation notation, bool& first, std::string_view key) {
    const bool quoted = notation == Notation::json;
    put_text(put, first ? "" : ",");
    put_text(put, quoted ? "\"" : "");
    put_text(put, key);
    put_text(put, quoted ? "\":" : ":");
    first = false;
}

void put_tape(Put put, Notation notation, const Step& step) {
    open_record(put, notation, true);
    bool first = true;
    field(put, notation, first, "tape");
    put_text(put, "[");
    for (int i = 0; i < step.length; ++i) {
        put_text(put, i == 0 ? "" : ",");
        js_text::put_string(step.input[i], put);
    }
    put_text(put, "]");
    field(put, notation, first, "cutBefore");
    put_text(put, step.cut_before ? "true" : "false");
    field(put, notation, first, "cutAfter");
    put_text(put, step.cut_after ? "true" : "false");
    close_record(put, notation);
}

// The row before, as far as a record needs it to say what changed.
int shown_control[stack_aut::control_depth];
int shown_entries;
// Room for as much user state as a rule program linked in by name can show.
char shown_user[1 << 16];
std::size_t shown_user_length;
bool shown_user_whole; // false: the text did not fit, and the next one counts as changed
stack_aut::Symbol shown_stack[stack_aut::stack_capacity];
int shown_height;
int shown_SP;
int shown_IP;

// The stack as a splice of the row before's: the slots below `stack_from` are as they
// were, so the symbols are compared from there up and from the top down, by address.
void put_splice(Put put, Notation notation, bool& first, const Step& step) {
    const stack_aut::Symbol* now = step.stack;
    int from = std::min({step.stack_from, shown_height, step.height});
    while (from < shown_height && from < step.height && shown_stack[from] == now[from]) {
        ++from;
    }
    int was_end = shown_height;
    int now_end = step.height;
    while (was_end > from && now_end > from && shown_stack[was_end - 1] == now[now_end - 1]) {
        --was_end;
        --now_end;
    }
    if (was_end > from || now_end > from) {
        field(put, notation, first, "s");
        put_text(put, "[");
        put_number(put, from);
        put_text(put, ",");
        put_number(put, was_end - from);
        for (int i = from; i < now_end; ++i) {
            put_text(put, ",");
            js_text::put_string(now[i], put);
        }
        put_text(put, "]");
    }
    std::copy(now + from, now + step.height, shown_stack + from);
    shown_height = step.height;
}

} // namespace

void Writer::step(const Step& step) {
    const bool all = step.t == 0;
    if (all) {
        put_tape(put_, notation_, step);
        shown_height = 0;
    }
    open_record(put_, notation_, false);
    bool first = true;
    if (all || step.entries != shown_entries ||
        !std::equal(step.control, step.control + step.entries, shown_control)) {
        field(put_, notation_, first, "c");
        js_text::put_string(latex_rows::control_text(step), put_);
        shown_entries = step.entries;
        std::copy(step.control, step.control + step.entries, shown_control);
    }
    const std::string_view user = step.user;
    if (all || !shown_user_whole || user != std::string_view(shown_user, shown_user_length)) {
        field(put_, notation_, first, "u");
        js_text::put_string(user, put_);
        shown_user_whole = user.size() <= sizeof shown_user;
        shown_user_length = std::min(user.size(), sizeof shown_user);
        std::memcpy(shown_user, user.data(), shown_user_length);
    }
    put_splice(put_, notation_, first, step);
    if (all || step.SP != shown_SP) {
        field(put_, notation_, first, "h");
        put_number(put_, step.SP);
        shown_SP = step.SP;
    }
    if (all || step.IP != shown_IP) {
        field(put_, notation_, first, "i");
        put_number(put_, step.IP);
        shown_IP = step.IP;
    }
    if (step.output != nullptr) {
        const std::string_view output = latex_rows::output_text(step.output, step.operand);
        if (!output.empty()) {
            field(put_, notation_, first, "o");
            js_text::put_string(output, put_);
        }
    }
    close_record(put_, notation_);
}

void Writer::end(const stack_aut::End& end) {
    if (end.how == stack_aut::Ending::ko) {
        open_record(put_, notation_, false);
        bool first = true;
        field(put_, notation_, first, "ko");
        js_text::put_string(latex_rows::output_text(end.format, end.operand), put_);
        close_record(put_, notation_);
    }
}

} // namespace step_records

// Step records: the viewer's records of a run's rows, written as a script's literals or as JSON.
#include "step_records.h"

#include "gathered.h"
#include "js_text.h"
#include "latex_rows.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace step_records {

namespace {

using stack_aut::Step;

// ---- Writing ----------------------------------------------------------------

// A step's records are put together here and handed on in one piece, as most of their
// pieces are a few bytes; a text longer than the room goes on by itself.
constinit text::Gathered<1 << 12> pending{};

void hand_on() { pending.hand_on(); }
inline void add(const char* bytes, std::size_t length) { pending.put(bytes, length); }
inline void add(std::string_view text) { pending.put(text); }
void add_string(std::string_view text) { js_text::put_string(text, add); }
void add_number(long n) { pending.put_number(n); }

// JSON allows no comma after the last record, so there the comma goes before the next.
void open_record(Notation notation, bool first_of_run) {
    add(notation == Notation::script ? "{" : first_of_run ? "\n{" : ",\n{");
}

void close_record(Notation notation) { add(notation == Notation::script ? "},\n" : "}"); }

// A field's key with the comma that parts it from the field before: ",c:" in a script's
// literal, ",\"c\":" in JSON.
template <std::size_t size>
struct Key {
    static constexpr std::size_t length = size - 1; // of the name
    char bare[length + 2];
    char quoted[length + 4];
    consteval Key(const char (&name)[size]) : bare{','}, quoted{',', '"'} {
        for (std::size_t i = 0; i < length; ++i) {
            bare[1 + i] = name[i];
            quoted[2 + i] = name[i];
        }
        bare[length + 1] = ':';
        quoted[length + 2] = '"';
        quoted[length + 3] = ':';
    }
};

constexpr Key tape_key{"tape"};
constexpr Key cut_before_key{"cutBefore"};
constexpr Key cut_after_key{"cutAfter"};
constexpr Key control_key{"c"};
constexpr Key user_key{"u"};
constexpr Key splice_key{"s"};
constexpr Key SP_key{"h"};
constexpr Key IP_key{"i"};
constexpr Key output_key{"o"};
constexpr Key rule_key{"r"};
constexpr Key ko_key{"ko"};

// Starts the next field of a record: its key, after a comma unless it is the first. Each
// of the four pieces has a length known here, which makes its copy a few moves.
template <std::size_t size>
inline void field(Notation notation, bool& first, const Key<size>& key) {
    const bool comma = !first;
    first = false;
    if (notation == Notation::json) {
        comma ? add(key.quoted, sizeof key.quoted) : add(key.quoted + 1, sizeof key.quoted - 1);
    } else {
        comma ? add(key.bare, sizeof key.bare) : add(key.bare + 1, sizeof key.bare - 1);
    }
}

void add_tape(Notation notation, const Step& step) {
    open_record(notation, true);
    bool first = true;
    field(notation, first, tape_key);
    add("[");
    for (int i = 0; i < step.length; ++i) {
        add(i == 0 ? "" : ",");
        add_string(step.input[i]);
    }
    add("]");
    field(notation, first, cut_before_key);
    add(step.cut_before ? "true" : "false");
    field(notation, first, cut_after_key);
    add(step.cut_after ? "true" : "false");
    close_record(notation);
}

// ---- The row before ---------------------------------------------------------

// As far as a record needs it to say what changed.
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
void add_splice(Notation notation, bool& first, const Step& step) {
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
        field(notation, first, splice_key);
        add("[");
        add_number(from);
        add(",");
        add_number(was_end - from);
        for (int i = from; i < now_end; ++i) {
            add(",");
            add_string(now[i]);
        }
        add("]");
    }
    std::copy(now + from, now + step.height, shown_stack + from);
    shown_height = step.height;
}

} // namespace

void Writer::step(const Step& step) {
    pending.to = put_;
    const bool all = step.t == 0;
    if (all) {
        add_tape(notation_, step);
        shown_height = 0;
    }
    open_record(notation_, false);
    bool first = true;
    if (all || step.entries != shown_entries ||
        !std::equal(step.control, step.control + step.entries, shown_control)) {
        // Digits, commas, OK and KO, which no string literal escapes.
        field(notation_, first, control_key);
        add("\"");
        add(latex_rows::control_text(step));
        add("\"");
        shown_entries = step.entries;
        std::copy(step.control, step.control + step.entries, shown_control);
    }
    const std::string_view user = step.user;
    if (all || !shown_user_whole || user != std::string_view(shown_user, shown_user_length)) {
        field(notation_, first, user_key);
        add_string(user);
        shown_user_whole = user.size() <= sizeof shown_user;
        shown_user_length = std::min(user.size(), sizeof shown_user);
        std::memcpy(shown_user, user.data(), shown_user_length);
    }
    add_splice(notation_, first, step);
    if (all || step.SP != shown_SP) {
        field(notation_, first, SP_key);
        add_number(step.SP);
        shown_SP = step.SP;
    }
    if (all || step.IP != shown_IP) {
        field(notation_, first, IP_key);
        add_number(step.IP);
        shown_IP = step.IP;
    }
    if (step.output != nullptr) {
        const std::string_view output = latex_rows::output_text(step.output, step.operand);
        if (!output.empty()) {
            field(notation_, first, output_key);
            add_string(output);
        }
    }
    if (step.rule != 0) {
        field(notation_, first, rule_key);
        add_number(step.rule);
    }
    close_record(notation_);
    hand_on();
}

void write_rules(const stack_aut::Rules& rules, Put put, Notation notation) {
    pending.to = put;
    add("[");
    for (int r = 1; rules.rule_source != nullptr; ++r) {
        const stack_aut::Rule_source source = rules.rule_source(rules.self, r);
        if (source.line == 0) {
            break;
        }
        add(r == 1 ? "{" : ",{");
        add(notation == Notation::json ? "\"line\":" : "line:");
        add_number(source.line);
        add(notation == Notation::json ? ",\"text\":" : ",text:");
        add_string(source.text);
        add("}");
    }
    add("]");
    hand_on();
}

void Writer::end(const stack_aut::End& end) {
    if (end.how == stack_aut::Ending::ko) {
        pending.to = put_;
        open_record(notation_, false);
        bool first = true;
        field(notation_, first, ko_key);
        add_string(latex_rows::output_text(end.format, end.operand));
        close_record(notation_);
        hand_on();
    }
}

} // namespace step_records

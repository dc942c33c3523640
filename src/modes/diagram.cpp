// State diagram: the graph of a rule file, its labels, its DOT and what the pages draw it from.
#include "diagram.h"

#include "js_text.h"
#include "scanner.h"
#include "text.h"

#include <algorithm>

namespace diagram {

namespace {

using rule_files::Action;
using rule_files::Condition;
using rule_files::Operand;
using rule_files::Rule;
using rule_files::Rule_file;
using stack_aut::Symbol;
using std::string_view;

// ---- What the lines say ---------------------------------------------------

// The words that begin a line that is not a rule.
constexpr string_view not_rules[] = {"automaton", "symbols", "set",       "alphabet",
                                     "input",     "stack",   "registers", "state"};

bool begins_no_rule(string_view first) {
    for (const string_view word : not_rules) {
        if (first == word) {
            return true;
        }
    }
    return false;
}

constinit rule_files::scanner::Scanned_line scanned{};

// The reader keeps neither the names of sets and members nor the lines of rules: in a file
// without problems each line after a state line that begins with a name other than a
// declaration's is one rule, in the order of the rules, and the sets are in the order of
// their lines.
void read_lines(string_view bytes, Graph& graph) {
    const int rules = graph.file->rules;
    int rule = 0;
    int set = 0;
    bool in_state = false;
    std::size_t number = 0;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        scanned.at = text::part(bytes, 0, end);
        scanned.number = ++number;
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        const string_view first = rule_files::scanner::first_name(scanned.at);
        if (first.empty()) {
            continue;
        }
        if (first == "state") {
            in_state = true;
        } else if (first == "set" && set < rule_files::max_sets) {
            rule_files::scanner::split(scanned, true);
            graph.set_name[set++] = scanned.words > 1 ? scanned.word[1].at : string_view();
        } else if (!begins_no_rule(first) && in_state && rule < rules) {
            graph.line_of[rule] = static_cast<int>(scanned.number);
            graph.member_of[rule] = string_view();
            if (first == "for") {
                rule_files::scanner::split(scanned, true);
                graph.member_of[rule] = scanned.words > 1 ? scanned.word[1].at : string_view();
            }
            ++rule;
        }
    }
}

// ---- The graph ------------------------------------------------------------

const Action& control_of(const Rule_file& file, const Rule& rule) {
    return file.action[rule.first_action + rule.actions - 1];
}

// The edges each rule is on: a call's is on two, the others' on one (-1: none).
int edge_of_rule[rule_files::max_rules][2];

// The edge of `from` that leads to `to` as `kind`, made when there is none yet.
int edge_to(Graph& graph, int from_edge, int from, int to, Kind kind) {
    for (int e = from_edge; e < graph.edges; ++e) {
        if (graph.edge[e].to == to && graph.edge[e].kind == kind) {
            ++graph.edge[e].count;
            return e;
        }
    }
    graph.edge[graph.edges] = Edge{from, to, kind, 0, 1};
    if (to < 0) {
        graph.reaches[-to - 1] = true;
    }
    return graph.edges++;
}

} // namespace

void describe(const Rule_file& file, string_view bytes, Graph& graph) {
    graph.file = &file;
    graph.edges = 0;
    for (bool& r : graph.reaches) {
        r = false;
    }
    read_lines(bytes, graph);
    for (int s = 0; s < file.states; ++s) {
        const int first_edge = graph.edges;
        const rule_files::State_rules& state = file.state[s];
        for (int r = state.first; r < state.first + state.count; ++r) {
            const Action& control = control_of(file, file.rule[r]);
            int to = s;
            Kind kind = Kind::go;
            switch (control.op) {
            case Action::go_to:
                to = control.to;
                break;
            case Action::call_sub:
                to = control.to;
                kind = Kind::call;
                break;
            case Action::end_sub:
                to = end_return;
                break;
            case Action::ok:
                to = end_OK;
                break;
            case Action::ko:
                to = end_KO;
                break;
            default: // the reader lets no rule end otherwise
                break;
            }
            edge_of_rule[r][0] = edge_to(graph, first_edge, s, to, kind);
            edge_of_rule[r][1] =
                kind == Kind::call ? edge_to(graph, first_edge, s, control.back, Kind::then) : -1;
        }
    }
    // Each edge's rules one after the other, in the order of the file.
    int used = 0;
    for (int e = 0; e < graph.edges; ++e) {
        graph.edge[e].first = used;
        used += graph.edge[e].count;
        graph.edge[e].count = 0;
    }
    for (int r = 0; r < file.rules; ++r) {
        for (const int e : edge_of_rule[r]) {
            if (e >= 0) {
                Edge& edge = graph.edge[e];
                graph.rule_of[edge.first + edge.count++] = r;
            }
        }
    }
}

// ---- Labels ---------------------------------------------------------------

namespace {

using Label_text = text::Text<8192>;
constinit Label_text line{};

// The commands the page shows as characters, as its viewer reads a symbol.
struct Readable {
    string_view latex, readable;
};
constexpr Readable readable_names[] = {
    {"\\beta", "β"}, {"\\#", "#"}, {"\\cent", "¢"}, {"\\$", "$"}};

// A symbol's text as it reads: a command as its character, a trailing _N as subscript.
void put_readable(Label_text& out, string_view symbol) {
    const std::size_t bar = symbol.rfind('_');
    bool indexed = bar != string_view::npos && bar + 1 < symbol.size();
    for (std::size_t i = bar + 1; indexed && i < symbol.size(); ++i) {
        indexed = symbol[i] >= '0' && symbol[i] <= '9';
    }
    const string_view base = indexed ? text::part(symbol, 0, bar) : symbol;
    string_view shown = base;
    for (const Readable& r : readable_names) {
        if (r.latex == base) {
            shown = r.readable;
        }
    }
    out << shown;
    for (std::size_t i = bar + 1; indexed && i < symbol.size(); ++i) {
        const char subscript[] = {'\xe2', '\x82', static_cast<char>('\x80' + (symbol[i] - '0'))};
        out << string_view(subscript, sizeof subscript);
    }
}

// A name of the file (a set, a register, a member): LaTeX's italic text, `_` escaped.
void put_name(Label_text& out, string_view name, Notation notation) {
    if (notation == Notation::readable) {
        out << name;
        return;
    }
    out << "\\textit{";
    for (const char c : name) {
        out << (c == '_' ? string_view("\\_") : string_view(&c, 1));
    }
    out << "}";
}

// What may stand before an operand: a test's negation, a comparison, an assignment.
enum class Mark : unsigned char { none, negated, equals, differs };

struct Mark_text {
    string_view readable, latex_in_math, latex_before_name;
};
constexpr Mark_text mark_texts[] = {
    {"", "", ""}, {"¬", "\\neg ", "$\\neg$"}, {"= ", "= ", "$=$ "}, {"≠ ", "\\neq ", "$\\neq$ "}};

void put_operand(Label_text& out, const Graph& graph, int rule, const Operand& o, Notation notation,
                 Mark mark = Mark::none) {
    const Mark_text& before = mark_texts[static_cast<int>(mark)];
    const bool latex = notation == Notation::latex;
    if (o.kind == Operand::fixed) {
        if (latex) {
            out << "$" << before.latex_in_math << o.symbol << "$";
        } else {
            out << before.readable;
            put_readable(out, o.symbol);
        }
        return;
    }
    out << (latex ? before.latex_before_name : before.readable);
    if (o.kind == Operand::member) {
        put_name(out, graph.member_of[rule], notation);
    } else if (o.kind == Operand::reg) {
        put_name(out, graph.file->register_name[o.reg_index], notation);
    } else {
        out << "nothing";
    }
}

// The tests of one head, or * when the rule makes none.
void put_head(Label_text& out, const Graph& graph, int rule, Condition::Test head,
              Notation notation) {
    const Rule_file& file = *graph.file;
    const Rule& r = file.rule[rule];
    const bool latex = notation == Notation::latex;
    bool any = false;
    for (int i = 0; i < r.conditions; ++i) {
        const Condition& c = file.condition[r.first_condition + i];
        if (c.test != head) {
            continue;
        }
        if (any) {
            out << (latex ? " $\\wedge$ " : " ∧ ");
        }
        put_operand(out, graph, rule, c.what, notation, c.negated ? Mark::negated : Mark::none);
        any = true;
    }
    if (!any) {
        out << (latex ? "$*$" : "*");
    }
}

void put_register_tests(Label_text& out, const Graph& graph, int rule, Notation notation) {
    const Rule_file& file = *graph.file;
    const Rule& r = file.rule[rule];
    for (int i = 0; i < r.conditions; ++i) {
        const Condition& c = file.condition[r.first_condition + i];
        if (c.test != Condition::reg) {
            continue;
        }
        out << ", ";
        put_name(out, file.register_name[c.reg_index], notation);
        out << " ";
        put_operand(out, graph, rule, c.what, notation, c.negated ? Mark::differs : Mark::equals);
    }
}

// An output: its format with the operand in its hole, quoted; a symbol inside LaTeX's
// math as the row shows it.
void put_output(Label_text& out, const Graph& graph, int rule, const Action& a, Notation notation) {
    const bool latex = notation == Notation::latex;
    const string_view format = a.format;
    const std::size_t hole = format.find("%s");
    out << (latex ? "``" : "\"") << text::part(format, 0, hole);
    if (hole != string_view::npos) {
        if (latex && a.what.kind == Operand::fixed) {
            out << "\\ensuremath{" << a.what.symbol << "}";
        } else if (a.what.kind != Operand::nothing) {
            put_operand(out, graph, rule, a.what, notation);
        }
        out << text::part(format, hole + 2);
    }
    out << (latex ? "''" : "\"");
}

void put_action(Label_text& out, const Graph& graph, int rule, const Action& a, Notation notation) {
    switch (a.op) {
    case Action::IP_left:
        out << "IP left";
        break;
    case Action::IP_right:
        out << "IP right";
        break;
    case Action::SP_left:
        out << "SP left";
        break;
    case Action::SP_right:
        out << "SP right";
        break;
    case Action::replace:
        if (a.pushed == 0) {
            out << "pop ";
            put_operand(out, graph, rule, a.popped, notation);
            break;
        }
        if (a.popped.kind == Operand::nothing) {
            out << "push ";
        } else {
            out << "replace ";
            put_operand(out, graph, rule, a.popped, notation);
            out << " by ";
        }
        for (int k = 0; k < a.pushed; ++k) {
            out << (k > 0 ? " " : "");
            put_operand(out, graph, rule, a.push[k], notation);
        }
        break;
    case Action::output:
        put_output(out, graph, rule, a, notation);
        break;
    case Action::set:
        put_name(out, graph.file->register_name[a.reg_index], notation);
        out << " ";
        put_operand(out, graph, rule, a.what, notation, Mark::equals);
        break;
    case Action::call_sub:
        out << "call";
        break;
    case Action::go_to:
    case Action::end_sub:
    case Action::ok:
    case Action::ko:
        break; // the edge shows where the rule goes
    }
}

} // namespace

string_view label(const Graph& graph, int rule, Notation notation) {
    const Rule_file& file = *graph.file;
    const Rule& r = file.rule[rule];
    const bool latex = notation == Notation::latex;
    line.clear();
    if (r.set > 0) {
        put_name(line, graph.member_of[rule], notation);
        line << (latex ? " $\\in$ " : " ∈ ");
        put_name(line, graph.set_name[r.set - 1], notation);
        line << ": ";
    }
    put_head(line, graph, rule, Condition::IP, notation);
    line << ", ";
    put_head(line, graph, rule, Condition::SP, notation);
    put_register_tests(line, graph, rule, notation);
    bool first = true;
    for (int i = 0; i < r.actions; ++i) {
        const Action& a = file.action[r.first_action + i];
        const std::size_t before = line.length;
        line << (first ? " / " : ", ");
        const std::size_t after = line.length;
        put_action(line, graph, rule, a, notation);
        if (line.length == after) {
            line.length = before; // an action the edge shows
        } else {
            first = false;
        }
    }
    return line.text();
}

// ---- DOT ------------------------------------------------------------------

namespace {

// Where the DOT goes: a file, or, for the pages, text of its own (no file, which would
// take the heap), large enough for the DOT of any file the reader takes.
std::FILE* dot_file = nullptr;
constinit text::Text<8 * rule_files::max_file_bytes> dot_text{};

void emit(string_view bytes) {
    if (dot_file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), dot_file);
    } else {
        dot_text << bytes;
    }
}

void emit_edge_id(int e, const char* after) {
    char id[32];
    const int length = std::snprintf(id, sizeof id, " [id=\"e%d\"", e);
    emit(string_view(id, static_cast<std::size_t>(length)));
    emit(after);
}

// A DOT string's bytes: a quote and a backslash escaped for the string, and `&` for the
// label, where Graphviz reads entities.
void put_dot_text(string_view text) {
    for (const char c : text) {
        switch (c) {
        case '"':
            emit("\\\"");
            break;
        case '\\':
            emit("\\\\");
            break;
        case '&':
            emit("&amp;");
            break;
        default:
            emit(string_view(&c, 1));
        }
    }
}

void put_quoted(string_view text) {
    emit("\"");
    put_dot_text(text);
    emit("\"");
}

// Close together, so that a picture of twenty states still reads when it is scaled down
// to a page (or at most 1280 pixels, 13.3 inches, wide): states as rounded boxes, edges
// and labels in the fonts Graphviz measures them in, the states' names in typewriter as in
// the trace's legend.
constexpr char dot_defaults[] = R"(  graph [nodesep=0.15, ranksep=0.25, size="13.3,100"];
  node [fontname="Courier", fontsize=14, shape=box, style=rounded, margin="0.06,0.03",
        width=0.3, height=0.3];
  edge [fontname="Times-Roman", fontsize=12, arrowsize=0.7];
)";

const char* end_shape(int end) {
    return end == end_OK   ? "shape=doublecircle, style=solid, margin=0.02"
           : end == end_KO ? "shape=circle, style=solid, margin=0.02"
                           : "shape=circle, style=dashed, margin=0.02";
}

} // namespace

const char* node_name(const Graph& graph, int node) {
    switch (node) {
    case end_OK:
        return "OK";
    case end_KO:
        return "KO";
    case end_return:
        return "return";
    default:
        return graph.file->state[node].name;
    }
}

namespace {

void write_dot(const Graph& graph) {
    const Rule_file& file = *graph.file;
    emit("// The state diagram of the automaton ");
    put_dot_text(file.name);
    emit(", in Graphviz's language.\ndigraph ");
    put_quoted(file.name);
    emit(" {\n");
    emit(dot_defaults);
    emit("  ");
    put_quoted(start_node);
    emit(" [shape=plaintext, fontname=\"Times-Roman\", label=\"start\"];\n");
    for (int s = 0; s < file.states; ++s) {
        emit("  ");
        put_quoted(file.state[s].name);
        emit(";\n");
    }
    for (const int end : ends) {
        if (graph.reaches[-end - 1]) {
            emit("  ");
            put_quoted(node_name(graph, end));
            emit(" [");
            emit(end_shape(end));
            emit("];\n");
        }
    }
    emit("  ");
    put_quoted(start_node);
    emit(" -> ");
    put_quoted(file.state[0].name);
    emit_edge_id(graph.edges, "];\n");
    for (int e = 0; e < graph.edges; ++e) {
        const Edge& edge = graph.edge[e];
        emit("  ");
        put_quoted(node_name(graph, edge.from));
        emit(" -> ");
        put_quoted(node_name(graph, edge.to));
        emit_edge_id(e, ", ");
        if (edge.kind == Kind::then) {
            emit("style=dashed, label=\"then\"];\n");
            continue;
        }
        if (edge.kind == Kind::call) {
            emit("style=bold, ");
        }
        emit("label=\"");
        for (int i = 0; i < edge.count; ++i) {
            put_dot_text(label(graph, graph.rule_of[edge.first + i], Notation::readable));
            emit("\\l");
        }
        emit("\"];\n");
    }
    emit("}\n");
}

} // namespace

void put_dot(std::FILE* to, const Graph& graph) {
    dot_file = to;
    write_dot(graph);
}

// ---- For the pages --------------------------------------------------------

namespace {

constexpr const char* kind_names[] = {"go", "call", "then"};

void put_number(Put put, int n) {
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", n);
    put(digits, static_cast<std::size_t>(length));
}

} // namespace

bool put_page_data(const Graph& graph, Put put) {
    // The page lays the DOT out itself, so it goes as a string: made whole first.
    dot_file = nullptr;
    dot_text.clear();
    write_dot(graph);
    if (dot_text.cut) {
        return false;
    }
    put("{\"dot\":", 7);
    js_text::put_string(dot_text.text(), put);
    put(",\"states\":[", 11);
    for (int st = 0; st < graph.file->states; ++st) {
        put(st == 0 ? "{\"name\":" : ",{\"name\":", st == 0 ? 8 : 9);
        js_text::put_string(graph.file->state[st].name, put);
        put(",\"line\":", 8);
        put_number(put, graph.file->state[st].line);
        put("}", 1);
    }
    put("],\"edges\":[", 11);
    for (int e = 0; e < graph.edges; ++e) {
        const Edge& edge = graph.edge[e];
        put(e == 0 ? "{\"from\":" : ",{\"from\":", e == 0 ? 8 : 9);
        js_text::put_string(node_name(graph, edge.from), put);
        put(",\"to\":", 6);
        js_text::put_string(node_name(graph, edge.to), put);
        put(",\"kind\":", 8);
        js_text::put_string(kind_names[static_cast<int>(edge.kind)], put);
        for (const bool lines : {false, true}) {
            put(lines ? "],\"lines\":[" : ",\"rules\":[", lines ? 11 : 10);
            for (int i = 0; i < edge.count; ++i) {
                const int r = graph.rule_of[edge.first + i];
                put(",", i == 0 ? 0 : 1);
                put_number(put, lines ? graph.line_of[r] : r + 1);
            }
        }
        put("]}", 2);
    }
    put("]}", 2);
    return true;
}

} // namespace diagram

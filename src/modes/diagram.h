// State diagram: a rule file's states as nodes and its rules as edges, in TikZ, DOT or SVG.
#pragma once

#include "program.h"

#include <cstdio>
#include <string_view>

namespace diagram {

enum class Format : unsigned char { tikz, dot, svg };

// The format named `name`: "tikz", "dot" or "svg"; false when none is.
bool format_named(const char* name, Format& format);

// Whether `format` is drawn where Graphviz lays the graph out (tikz, svg), and whether this
// build has Graphviz to do it; DOT is written without it.
bool needs_layout(Format format);
bool can_lay_out();

// Where an edge ends besides a state: OK, KO, and the return of a subroutine.
constexpr int end_OK = -1;
constexpr int end_KO = -2;
constexpr int end_return = -3;

// A go (to a state or an end), a call (to the subroutine), or its then (from the calling
// state to where the run goes on once the subroutine has returned).
enum class Kind : unsigned char { go, call, then };

// The rules of one state that lead to one place in one way.
struct Edge {
    int from = 0; // a state's index
    int to = 0;   // a state's index, or an end
    Kind kind = Kind::go;
    int first = 0, count = 0; // its rules, Graph::rule_of[first] on, in the file's order
};

struct Graph {
    const rule_files::Rule_file* file = nullptr;
    Edge edge[2 * rule_files::max_rules]; // a call's rule is on two edges
    int edges = 0;
    int rule_of[2 * rule_files::max_rules] = {};
    bool reaches[3] = {}; // OK, KO, return: -end - 1
    // What the rule file's lines say beyond the rules as read: the line of each rule, from
    // 1, the member of a quantified one, the name of each set.
    int line_of[rule_files::max_rules] = {};
    std::string_view member_of[rule_files::max_rules];
    std::string_view set_name[rule_files::max_sets];
};

// The graph of `file`, read without problems from `bytes`, whose lines give the names of
// its sets and members and the lines of its rules.
void describe(const rule_files::Rule_file& file, std::string_view bytes, Graph& graph);

// How symbols and names read: readable text (DOT, SVG), or LaTeX for TikZ, where a symbol's
// text is math as in the trace.
enum class Notation : unsigned char { readable, latex };

// A rule's line in its edge's label, "a, Z_0 / IP right, push A": what it tests under the
// input head, then under the stack head (* for nothing), then its registers; after "/"
// what it does, its control action left to the edge. Lasts until the next call.
std::string_view label(const Graph& graph, int rule, Notation notation);

// Writes the graph in Graphviz's language, its labels readable.
void put_dot(std::FILE* to, const Graph& graph);

// Write the graph where Graphviz lays it out: a tikzpicture (with `document`, a whole
// LaTeX document), or an SVG document. False, with nothing written, when it cannot be laid
// out; layout_failure() then says why.
bool put_tikz(std::FILE* to, const Graph& graph, bool document);
bool put_svg(std::FILE* to, const Graph& graph);
const char* layout_failure();

} // namespace diagram

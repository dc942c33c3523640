// State diagram: a rule file's states as nodes and its rules as edges, their labels and DOT.
#pragma once

#include "program.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace diagram {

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

// The node of the arrow into the first state: no name of a rule file holds a parenthesis.
constexpr char start_node[] = "(start)";

// The ends in the order they are drawn.
constexpr int ends[] = {end_OK, end_KO, end_return};

// The name of node `node`, a state's index or an end, as the DOT names it.
const char* node_name(const Graph& graph, int node);

// Writes the graph in Graphviz's language, its labels readable.
void put_dot(std::FILE* to, const Graph& graph);

using Put = void (*)(const char* bytes, std::size_t length);

// Hands `put` what the pages draw the graph from, as JSON (which a script reads too):
//   {"dot":DOT,"states":[{"name":NAME,"line":LINE}...],
//    "edges":[{"from":NODE,"to":NODE,"kind":"go"|"call"|"then","rules":[RULE...],
//              "lines":[LINE...]}...]}
// each state with the line of its state line; edge N the DOT's id="eN", its rules numbered
// from 1 as a run's records name them, and their lines; NODE a state's name, OK, KO or
// return. False when its DOT is larger than the room kept for it.
bool put_page_data(const Graph& graph, Put put);

} // namespace diagram

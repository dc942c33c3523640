// Drawn diagram: a rule file's graph laid out by Graphviz, then written as TikZ or SVG.
#include "drawing.h"

#include "layout.h"

#include <cstdlib>
#include <string_view>

namespace diagram {

using rule_files::Rule_file;
using std::string_view;

// Compares whole names and case counts, so "SVG" matches nothing. `format` is set only on a match,
// so a caller's earlier value survives a false. `name` must not be null, since comparing it reads
// it as a C string.
bool format_named(const char* name, Format& format) {
    constexpr struct {
        string_view name;
        Format format;
    } formats[] = {{"tikz", Format::tikz}, {"dot", Format::dot}, {"svg", Format::svg}};
    for (const auto& f : formats) {
        if (f.name == name) {
            format = f.format;
            return true;
        }
    }
    return false;
}

bool needs_layout(Format format) { return format != Format::dot; }

bool can_lay_out() { return layout::available(); }

const char* layout_failure() { return layout::failure(); }

namespace {

// The graph's DOT, laid out by Graphviz.
bool lay_out(const Graph& graph) {
    // open_memstream allocates this buffer and grows it as put_dot writes; it is ours to free.
    char* dot = nullptr;
    std::size_t length = 0;
    std::FILE* in_memory = open_memstream(&dot, &length);
    if (in_memory == nullptr) {
        return false;
    }
    put_dot(in_memory, graph);
    // Closing comes before any use of `dot`: only a flush or close brings the pointer up to date
    // and ends the text with a null byte. A failed close means the text may be cut short, so it
    // isn't laid out.
    const bool written = std::fclose(in_memory) == 0;
    // The result stays inside the layout module, where node(), edge() and bounds() read it until
    // the next lay_out().
    const bool laid = written && layout::lay_out(dot);
    std::free(dot);
    return laid;
}

// Needs what the trace document needs for the file's texts, and TikZ; the page is turned
// for a picture wider than tall.
constexpr char tikz_class[] = R"(\documentclass{article}
)";
// Kept apart from the class line because the geometry line, chosen from the picture's shape, goes
// between them.
constexpr char tikz_preamble[] = R"(\usepackage{amsmath}
\usepackage{amssymb}
\usepackage{textcomp}
\usepackage{tikz}
\usetikzlibrary{automata}
\pagestyle{empty}
\begin{document}
\begin{center}
)";

constexpr char tikz_ending[] = R"(\end{center}
\end{document}
)";

// In the sizes Graphviz measured the texts in, the labels a point smaller, since LaTeX's
// roman is wider than Times; scaled down to the width of the line (and the page's height)
// where the picture is larger; not indented, which would make it wider than the line.
constexpr char picture_start[] = R"(\providecommand{\cent}{\mbox{\textcent}}%
\noindent\resizebox{!}{\ifdim\height>0.95\textheight0.95\textheight\else\height\fi}{%
\resizebox{\ifdim\width>\linewidth\linewidth\else\width\fi}{!}{%
\begin{tikzpicture}[x=1bp, y=1bp, >=stealth,
  start/.style={font=\fontsize{14}{16.8}\selectfont},
  every state/.style={inner sep=0pt, font=\fontsize{14}{16.8}\selectfont},
  rules/.style={align=left, inner sep=0pt, font=\fontsize{11}{14.4}\selectfont},
  go/.style={->}, call/.style={->, very thick}, then/.style={->, dashed}]
)";

// The two braces after the environment close the two \resizebox arguments opened in picture_start.
constexpr char picture_end[] = R"(\end{tikzpicture}}}%
)";

// A state's name in typewriter, whose underscore is a character (LaTeX's \_ is a rule).
void put_typewriter(std::FILE* to, string_view name) {
    std::fputs("\\texttt{", to);
    for (const char c : name) {
        if (c == '_') {
            // The braces end the number: q_1 becomes q{\char95}1, where a bare \char95 would run
            // on into the 1 and ask for character 951.
            std::fputs("{\\char95}", to);
        } else {
            std::fputc(c, to);
        }
    }
    std::fputs("}", to);
}

// Graphviz's points are TeX's bp, 72 to the inch, and the picture sets x and y to 1bp, so
// coordinates pass through unscaled.
void put_point(std::FILE* to, layout::Point p) { std::fprintf(to, "(%.2f,%.2f)", p.x, p.y); }

void put_node(std::FILE* to, const Graph& graph, int node) {
    // One name serves twice: it finds the node's box in the layout and names the node in TikZ.
    const char* name = node_name(graph, node);
    const layout::Box box = layout::node(name);
    const char* look = node == end_OK       ? "state, accepting, circle"
                       : node == end_KO     ? "state, circle"
                       : node == end_return ? "state, circle, dashed"
                                            : "state, rectangle, rounded corners=6bp";
    std::fprintf(to, "\\node[%s, minimum width=%.2fbp, minimum height=%.2fbp] (", look, box.width,
                 box.height);
    std::fputs(name, to);
    std::fputs(") at ", to);
    put_point(to, box.at);
    std::fputs(" {", to);
    put_typewriter(to, name);
    std::fputs("};\n", to);
}

// The pieces lie end to end in `points`, each a start point followed by groups of three: two
// controls and an end. A piece of 7 points gives two curves, at i = 1 and i = 4.
void put_curve(std::FILE* to, const layout::Curve& curve, const char* style) {
    int at = 0;
    for (int p = 0; p < curve.pieces; ++p) {
        const bool last = p + 1 == curve.pieces;
        // The later "-" overrides the arrow of the style, so an edge in several pieces gets its
        // head only on the last.
        std::fprintf(to, "\\draw[%s%s] ", style, last && curve.has_tip ? "" : ", -");
        put_point(to, curve.points[at]);
        for (int i = 1; i + 2 < curve.piece_points[p]; i += 3) {
            std::fputs(" .. controls ", to);
            put_point(to, curve.points[at + i]);
            std::fputs(" and ", to);
            put_point(to, curve.points[at + i + 1]);
            std::fputs(" .. ", to);
            put_point(to, curve.points[at + i + 2]);
        }
        // Graphviz stops the curve short to leave room for the arrowhead; a straight line covers
        // the rest, up to the tip.
        if (last && curve.has_tip) {
            std::fputs(" -- ", to);
            put_point(to, curve.tip);
        }
        std::fputs(";\n", to);
        at += curve.piece_points[p];
    }
}

void put_edge(std::FILE* to, const Graph& graph, int e) {
    const Edge& edge = graph.edge[e];
    // `e` is also the N of the DOT's id="eN". The curve's points sit in a buffer the next
    // layout::edge() overwrites, so they are drawn at once.
    const layout::Curve curve = layout::edge(e);
    put_curve(to, curve,
              edge.kind == Kind::call   ? "call"
              : edge.kind == Kind::then ? "then"
                                        : "go");
    if (!curve.has_label) {
        return;
    }
    std::fputs("\\node[rules] at ", to);
    put_point(to, curve.label.at);
    std::fputs(" {", to);
    // A then edge shows just this word, as its rules are already listed on the call's edge.
    if (edge.kind == Kind::then) {
        std::fputs("then", to);
    }
    for (int i = 0; i < edge.count && edge.kind != Kind::then; ++i) {
        // The label lasts until the next call of label(), so it is written out before the loop
        // goes on.
        const string_view text = label(graph, graph.rule_of[edge.first + i], Notation::latex);
        std::fputs(i > 0 ? "\\\\" : "", to);
        std::fwrite(text.data(), 1, text.size(), to);
    }
    std::fputs("};\n", to);
}

} // namespace

bool put_tikz(std::FILE* to, const Graph& graph, bool document) {
    // Laying out comes before the first write, so a failure leaves `to` untouched.
    if (!lay_out(graph)) {
        return false;
    }
    const Rule_file& file = *graph.file;
    if (document) {
        const layout::Box all = layout::bounds();
        std::fputs(tikz_class, to);
        std::fputs(all.width > all.height
                       ? "\\usepackage[a4paper,landscape,margin=15mm]{geometry}\n"
                       : "\\usepackage[a4paper,margin=15mm]{geometry}\n",
                   to);
        std::fputs(tikz_preamble, to);
    }
    std::fputs("% The state diagram of the automaton ", to);
    std::fputs(file.name, to);
    std::fputs(", laid out by Graphviz. Needs \\usepackage{tikz},\n"
               "% \\usetikzlibrary{automata} and what the symbols' texts need.\n",
               to);
    std::fputs(picture_start, to);
    const layout::Box start = layout::node(start_node);
    std::fputs("\\node[start] at ", to);
    put_point(to, start.at);
    std::fputs(" {start};\n", to);
    for (int s = 0; s < file.states; ++s) {
        put_node(to, graph, s);
    }
    for (const int end : ends) {
        // Maps OK, KO and return (-1, -2, -3) to 0, 1 and 2; an end that no edge reaches is not
        // drawn.
        if (graph.reaches[-end - 1]) {
            put_node(to, graph, end);
        }
    }
    // The number after the last graph edge stands for the arrow from the start node into the first
    // state.
    put_curve(to, layout::edge(graph.edges), "go");
    for (int e = 0; e < graph.edges; ++e) {
        put_edge(to, graph, e);
    }
    std::fputs(picture_end, to);
    if (document) {
        std::fputs(tikz_ending, to);
    }
    return true;
}

bool put_svg(std::FILE* to, const Graph& graph) { return lay_out(graph) && layout::put_svg(to); }

} // namespace diagram

// Diagram layout with Graphviz: its library opened, its dot layout read back, its SVG.
#include "layout.h"

#include "graphviz_library.h"

#include <gvc.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace layout {

namespace {

// Graphviz's functions, found in its library the first time a graph is laid out. What
// its headers' macros read (ND_coord, ED_spl, ...) is its structures', with no call.
struct Functions {
    decltype(&agseterr) seterr;
    decltype(&gvContext) context;
    decltype(&agmemread) memread;
    decltype(&gvLayout) layout;
    decltype(&gvFreeLayout) free_layout;
    decltype(&agclose) close;
    decltype(&agfstnode) first_node;
    decltype(&agnxtnode) next_node;
    decltype(&agfstout) first_out;
    decltype(&agnxtout) next_out;
    decltype(&agget) get;
    decltype(&agnode) node;
    decltype(&gvRenderData) render_data;
    decltype(&gvFreeRenderData) free_render_data;
};
Functions gv;

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    void* found = dlsym(library, name);
    function = reinterpret_cast<Function>(found);
    return found != nullptr;
}

// The message of what failed last.
char problem[512];

void say(const char* what, const char* why) {
    std::snprintf(problem, sizeof problem, "%s%s%s", what, why != nullptr ? ": " : "",
                  why != nullptr ? why : "");
}

bool opened = false;

bool open_graphviz() {
    if (opened) {
        return true;
    }
    void* library = dlopen(graphviz_library, RTLD_NOW);
    if (library == nullptr) {
        say("Graphviz's library cannot be opened", dlerror());
        return false;
    }
    opened = find(library, "agseterr", gv.seterr) && find(library, "gvContext", gv.context) &&
             find(library, "agmemread", gv.memread) && find(library, "gvLayout", gv.layout) &&
             find(library, "gvFreeLayout", gv.free_layout) && find(library, "agclose", gv.close) &&
             find(library, "agfstnode", gv.first_node) &&
             find(library, "agnxtnode", gv.next_node) && find(library, "agfstout", gv.first_out) &&
             find(library, "agnxtout", gv.next_out) && find(library, "agget", gv.get) &&
             find(library, "agnode", gv.node) && find(library, "gvRenderData", gv.render_data) &&
             find(library, "gvFreeRenderData", gv.free_render_data);
    if (!opened) {
        say("Graphviz's library lacks a function", dlerror());
    }
    return opened;
}

GVC_t* context = nullptr;
Agraph_t* graph = nullptr;

// The graph's edges by the N of their id="eN".
constexpr int max_edges = 8192;
Agedge_t* edge_of[max_edges];
int edges_known = 0;

// The points of the edge asked for last.
constexpr int max_points = 4096;
constexpr int max_pieces = 64;
Point points[max_points];
int piece_points[max_pieces];

// Graphviz takes its names as char*, and writes none of them.
char* name(const char* text) { return const_cast<char*>(text); }

Point point(pointf p) { return {p.x, p.y}; }

void forget() {
    if (graph != nullptr) {
        gv.free_layout(context, graph);
        gv.close(graph);
        graph = nullptr;
    }
    edges_known = 0;
}

// The N of id="eN", or -1.
int edge_number(Agedge_t* e) {
    const char* id = gv.get(e, name("id"));
    if (id == nullptr || id[0] != 'e' || id[1] < '0' || id[1] > '9') {
        return -1;
    }
    char* end = nullptr;
    const long n = std::strtol(id + 1, &end, 10);
    return *end == '\0' && n < max_edges ? static_cast<int>(n) : -1;
}

} // namespace

bool available() { return true; }

const char* failure() { return problem; }

bool lay_out(const char* dot) {
    if (!open_graphviz()) {
        return false;
    }
    forget();
    if (context == nullptr) {
        gv.seterr(AGERR); // its warnings say nothing a reader of the diagram can act on
        context = gv.context();
    }
    graph = gv.memread(dot);
    if (graph == nullptr || gv.layout(context, graph, "dot") != 0) {
        say("Graphviz could not lay the graph out", nullptr);
        return false;
    }
    for (Agedge_t*& e : edge_of) {
        e = nullptr;
    }
    for (Agnode_t* n = gv.first_node(graph); n != nullptr; n = gv.next_node(graph, n)) {
        for (Agedge_t* e = gv.first_out(graph, n); e != nullptr; e = gv.next_out(graph, e)) {
            const int k = edge_number(e);
            if (k >= 0) {
                edge_of[k] = e;
                edges_known = k + 1 > edges_known ? k + 1 : edges_known;
            }
        }
    }
    return true;
}

Box bounds() {
    const boxf bb = GD_bb(graph);
    return {
        {(bb.LL.x + bb.UR.x) / 2, (bb.LL.y + bb.UR.y) / 2}, bb.UR.x - bb.LL.x, bb.UR.y - bb.LL.y};
}

Box node(const char* node_name) {
    Agnode_t* n = gv.node(graph, name(node_name), 0);
    if (n == nullptr) {
        return {};
    }
    return {point(ND_coord(n)), ND_width(n) * 72, ND_height(n) * 72};
}

Curve edge(int k) {
    Curve curve;
    Agedge_t* e = k >= 0 && k < edges_known ? edge_of[k] : nullptr;
    if (e == nullptr || ED_spl(e) == nullptr) {
        return curve;
    }
    const splines* spl = ED_spl(e);
    int used = 0;
    for (int p = 0; p < spl->size && p < max_pieces; ++p) {
        const bezier& b = spl->list[p];
        if (used + b.size > max_points) {
            break;
        }
        for (int i = 0; i < b.size; ++i) {
            points[used + i] = point(b.list[i]);
        }
        used += b.size;
        piece_points[curve.pieces++] = b.size;
        if (b.eflag != 0) {
            curve.has_tip = true;
            curve.tip = point(b.ep);
        }
    }
    curve.points = points;
    curve.piece_points = piece_points;
    if (const textlabel_t* label = ED_label(e); label != nullptr && label->set) {
        curve.has_label = true;
        curve.label = {point(label->pos), label->dimen.x, label->dimen.y};
    }
    return curve;
}

bool put_svg(std::FILE* to) {
    char* svg = nullptr;
    unsigned int length = 0;
    if (gv.render_data(context, graph, "svg", &svg, &length) != 0 || svg == nullptr) {
        say("Graphviz could not render the graph as SVG", nullptr);
        return false;
    }
    std::fwrite(svg, 1, length, to);
    gv.free_render_data(svg);
    return true;
}

} // namespace layout

// Graphviz, and the fonts it measures labels in, keep some of what they allocate to the
// end of the process, which LeakSanitizer would report as the program's leaks. Only the
// sanitizers' runtime asks for these.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libgvc.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

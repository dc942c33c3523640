// Diagram layout: where Graphviz puts the nodes, edges and labels of a graph written in DOT.
#pragma once

#include <cstdio>

namespace layout {

// A place in points (1/72 inch, TeX's bp), y growing upwards, as Graphviz gives them.
struct Point {
    double x = 0, y = 0;
};

struct Box {
    Point at; // its centre
    double width = 0, height = 0;
};

// An edge as drawn: Bézier pieces, each a start point and then three points per curve;
// the arrow from the last point to `tip`, when it has one; its label's box.
struct Curve {
    const Point* points = nullptr; // every piece's points, one piece after the other
    const int* piece_points = nullptr;
    int pieces = 0;
    bool has_tip = false;
    Point tip;
    bool has_label = false;
    Box label;
};

// Whether this build has Graphviz to lay graphs out with.
bool available();

// Lays out `dot`, a digraph whose edges carry id="eN" for N from 0, with Graphviz's dot
// layout. False when it cannot, and failure() says why. What follows answers about that
// graph until the next call.
bool lay_out(const char* dot);

// Why the last lay_out failed: Graphviz's library could not be opened, or refused the graph.
const char* failure();

// The box around the whole drawing; its lower left corner is (0, 0).
Box bounds();

// The node named `name`: where it stands and how large it is.
Box node(const char* name);

// The edge with id="eN"; no pieces when there is none. Lasts until the next call.
Curve edge(int n);

// Writes the laid-out graph as an SVG document. False when it could not be rendered.
bool put_svg(std::FILE* to);

} // namespace layout

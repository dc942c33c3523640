// Drawn diagram: a rule file's state diagram in a format, laid out by Graphviz where it needs to
// be.
#pragma once

#include "diagram.h"

#include <cstdio>

namespace diagram {

enum class Format : unsigned char { tikz, dot, svg };

// The format named `name`: "tikz", "dot" or "svg"; false when none is.
bool format_named(const char* name, Format& format);

// Whether `format` is drawn where Graphviz lays the graph out (tikz, svg), and whether this
// build has Graphviz to do it; DOT is written without it.
bool needs_layout(Format format);
bool can_lay_out();

// Write the graph where Graphviz lays it out: a tikzpicture (with `document`, a whole
// LaTeX document), or an SVG document. False, with nothing written, when it cannot be laid
// out; layout_failure() then says why.
bool put_tikz(std::FILE* to, const Graph& graph, bool document);
bool put_svg(std::FILE* to, const Graph& graph);
const char* layout_failure();

} // namespace diagram

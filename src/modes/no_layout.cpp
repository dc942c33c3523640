// Diagram layout in a build without Graphviz: nothing can be laid out.
#include "layout.h"

namespace layout {

bool available() { return false; }

bool lay_out(const char*) { return false; }

const char* failure() { return "this build has no Graphviz"; }

Box bounds() { return {}; }

Box node(const char*) { return {}; }

Curve edge(int) { return {}; }

bool put_svg(std::FILE*) { return false; }

} // namespace layout

// Assignment readers: a statement and declarations as people write them, read into symbols.
#pragma once

#include "trace_tool.h"

#include <cstddef>

namespace assignment_readers {

using stack_aut::Symbol;
using trace_driver::Refusal;

// `XY := JK`: letters (a lower-case one as its capital), ":=", ";" and blanks.
// Letters next to each other are one identifier; two identifiers with only blanks
// between them are refused. A ";" goes in front unless the text begins with one,
// and after it unless it ends with one: `XY := JK` is "; X Y := J K ;".
bool read_statement(const char* text, std::size_t length, void (*emit)(Symbol), Refusal& refusal);

// `real XY; integer JK, IK`: groups of a type (real, integer or boolean, in any case)
// and identifiers separated by ",", the groups separated by ";", one ";" allowed at
// the end. Each identifier is a declaration "TYPE \# letters \beta", in the order
// written, and Z_1 follows the last one.
bool read_declarations(const char* text, std::size_t length, void (*emit)(Symbol),
                       Refusal& refusal);

} // namespace assignment_readers

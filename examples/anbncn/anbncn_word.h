// The a^n b^n c^n automaton's word reader: a word as people write it, such as "aabbcc".
#pragma once

#include "trace_tool.h"

#include <cstddef>

namespace anbncn_word {

// The letters a, b and c, each one symbol, with blanks anywhere between them.
bool read(const char* text, std::size_t length, void (*emit)(stack_aut::Symbol),
          trace_driver::Refusal& refusal);

} // namespace anbncn_word

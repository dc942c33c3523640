// Tokens: the texts of symbols, blank-separated, as --input and --stack take them.
#pragma once

#include "trace_tool.h"

#include <cstddef>
#include <string_view>

namespace tokens {

using trace_driver::Refusal;
using trace_driver::Symbol;

// The symbol of `vocabulary` (null-terminated), or with `markers` one of the engine's
// markers Z_0, \cent and \$, whose text is `text`; null when none is.
Symbol symbol_named(const Symbol* vocabulary, bool markers, std::string_view text);

// Reads `length` bytes of `text` as blank-separated tokens and hands their symbols to
// `emit` in order. False at the first token that names no symbol, with `refusal` saying
// "unknown symbol", the token and its column.
bool read(const Symbol* vocabulary, bool markers, const char* text, std::size_t length,
          void (*emit)(Symbol), Refusal& refusal);

} // namespace tokens

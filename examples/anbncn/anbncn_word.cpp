// The a^n b^n c^n automaton's word reader: each letter is the symbol of the same text.
#include "anbncn_word.h"

#include "anbncn_rules.h"

namespace anbncn_word {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The letter written as `c`, or null.
stack_aut::Symbol letter(char c) {
    for (const stack_aut::Symbol* s = anbncn_rules::letters; *s != nullptr; ++s) {
        if ((*s)[0] == c && (*s)[1] == '\0') {
            return *s;
        }
    }
    return nullptr;
}

} // namespace

bool read(const char* text, std::size_t length, void (*emit)(stack_aut::Symbol),
          trace_driver::Refusal& refusal) {
    for (std::size_t at = 0; at < length; ++at) {
        if (is_blank(text[at])) {
            continue;
        }
        const stack_aut::Symbol symbol = letter(text[at]);
        if (symbol == nullptr) {
            // A character of more than one byte is shown whole.
            std::size_t end = at + 1;
            while (end < length && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
                ++end;
            }
            refusal = trace_driver::Refusal{"unexpected character", text + at, end - at, at + 1};
            return false;
        }
        emit(symbol);
    }
    return true;
}

} // namespace anbncn_word

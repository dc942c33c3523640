// Tokens: a symbol found by its text in a vocabulary, and a text of tokens read in order.
#include "tokens.h"

#include "escape.h"

#include <cstring>

namespace tokens {

namespace {

// Whether `symbol` is `text`, found without measuring it: most differ in their first byte.
bool is(Symbol symbol, std::string_view text) {
    return !text.empty() && symbol[0] == text[0] &&
           std::strncmp(symbol, text.data(), text.size()) == 0 && symbol[text.size()] == '\0';
}

} // namespace

Symbol symbol_named(const Symbol* vocabulary, bool markers, std::string_view text) {
    for (const Symbol* s = vocabulary; *s != nullptr; ++s) {
        if (is(*s, text)) {
            return *s;
        }
    }
    for (Symbol marker :
         {stack_aut::Bottom_of_stack, stack_aut::Begin_input, stack_aut::End_input}) {
        if (markers && is(marker, text)) {
            return marker;
        }
    }
    return nullptr;
}

bool read(const Symbol* vocabulary, bool markers, const char* text, std::size_t length,
          void (*emit)(Symbol), Refusal& refusal) {
    for (std::size_t at = 0; at < length;) {
        if (text::is_blank(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < length && !text::is_blank(text[end])) {
            ++end;
        }
        const Symbol symbol =
            symbol_named(vocabulary, markers, std::string_view(text + at, end - at));
        if (symbol == nullptr) {
            refusal = Refusal{"unknown symbol", text + at, end - at, at + 1};
            return false;
        }
        emit(symbol);
        at = end;
    }
    return true;
}

} // namespace tokens

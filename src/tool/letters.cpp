// Rule files: a word read one character a symbol, refused at the first character that is none.
#include "letters.h"
#include "escape.h"

#include <cstring>

namespace rule_files {

namespace {} // namespace

bool word_offered(const Rule_file& program) {
    if (!program.has_alphabet || program.alphabet[0] == nullptr) {
        return false;
    }
    for (const Symbol* s = program.alphabet; *s != nullptr; ++s) {
        if (std::strlen(*s) != 1) {
            return false;
        }
    }
    return true;
}

Symbol letter(const Rule_file& program, char c) {
    for (const Symbol* s = program.alphabet; *s != nullptr; ++s) {
        if ((*s)[0] == c && (*s)[1] == '\0') {
            return *s;
        }
    }
    return nullptr;
}

bool read_word(const Rule_file& program, const char* text, std::size_t length, void (*emit)(Symbol),
               trace_driver::Refusal& refusal) {
    for (std::size_t at = 0; at < length; ++at) {
        if (text::is_blank(text[at])) {
            continue;
        }
        const Symbol symbol = letter(program, text[at]);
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

} // namespace rule_files

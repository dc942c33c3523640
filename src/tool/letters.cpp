// Rule files: a word read one character a symbol, refused at the first character that is none.
#include "letters.h"
#include "escape.h"

#include <cstring>

namespace rule_files {

// The first symbol of the alphabet typed with no character, or null.
Symbol untyped(const Rule_file& program) {
    // `alphabet` ends with a null, and `alphabet_key` runs beside it index by index.
    for (int i = 0; program.alphabet[i] != nullptr; ++i) {
        if (program.alphabet_key[i] == '\0') {
            return program.alphabet[i];
        }
    }
    return nullptr;
}

bool word_offered(const Rule_file& program) {
    // untyped() gives null for an empty alphabet too, so emptiness needs its own test.
    return program.has_alphabet && program.alphabet[0] != nullptr && untyped(program) == nullptr;
}

void say_why_no_word(const Rule_file& program, std::FILE* to) {
    std::fputs("--word is not offered: ", to);
    // Meant for a program that word_offered() turns down: with an alphabet line and no untyped
    // symbol, what is left is an empty alphabet.
    const Symbol s = program.has_alphabet ? untyped(program) : nullptr;
    if (!program.has_alphabet) {
        std::fputs("the file has no alphabet line, which says what a word is written with", to);
    } else if (s == nullptr) {
        std::fputs("the file's alphabet is empty", to);
    } else {
        std::fputs("the symbol '", to);
        text::put_escaped(to, s);
        std::fputs("' of the alphabet is not one character; to type it with one, declare it "
                   "NAME = \"TEXT\" typed \"C\"",
                   to);
    }
    std::fputs("; --input takes its symbols' texts\n", to);
}

Symbol letter(const Rule_file& program, char c) {
    for (int i = 0; program.alphabet[i] != nullptr; ++i) {
        // '\0' would match a symbol without a character; once word_offered() holds, there is none.
        if (program.alphabet_key[i] == c) {
            return program.alphabet[i];
        }
    }
    return nullptr;
}

char typed_with(const Rule_file& program, Symbol s) {
    for (int i = 0; program.alphabet[i] != nullptr; ++i) {
        // Compared as pointers: `s` must be the program's own symbol, not another string with the
        // same text.
        if (program.alphabet[i] == s) {
            return program.alphabet_key[i];
        }
    }
    return '\0';
}

bool read_word(const Rule_file& program, const char* text, std::size_t length, void (*emit)(Symbol),
               trace_driver::Refusal& refusal) {
    for (std::size_t at = 0; at < length; ++at) {
        // Tested before the lookup, so a blank is a separator even if the alphabet has a symbol
        // typed with one.
        if (text::is_blank(text[at])) {
            continue;
        }
        const Symbol symbol = letter(program, text[at]);
        if (symbol == nullptr) {
            // A character of more than one byte is shown whole.
            std::size_t end = at + 1;
            // UTF-8 continuation bytes have the form 10xxxxxx: é, bytes c3 a9, is refused as one
            // piece of length 2.
            while (end < length && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
                ++end;
            }
            refusal = trace_driver::Refusal{"unexpected character", text + at, end - at, at + 1};
            return false;
        }
        // Symbols before a refused character have been handed over by then: "ab?" emits a and b,
        // then fails at column 3 if "?" is no letter.
        emit(symbol);
    }
    return true;
}

} // namespace rule_files

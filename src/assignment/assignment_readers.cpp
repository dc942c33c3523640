// Assignment readers: one pass over the text, the symbols handed on as soon as they are known.
#include "assignment_readers.h"

#include "assignment_rules.h"
#include "escape.h"

#include <string_view>

namespace assignment_readers {

namespace {

using assignment_rules::letters;

// Changes only a to z, as 'b' to 'B'; a digit or a byte of a longer character comes back as it is.
char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The letter symbol written as `c`, or null.
Symbol letter(char c) {
    const char wanted = capital(c);
    for (const Symbol* s = letters; *s != nullptr; ++s) {
        if ((*s)[0] == wanted && (*s)[1] == '\0') {
            // The table's own pointer goes out, because each symbol is an array with its own
            // address.
            return *s;
        }
    }
    return nullptr;
}

// The text being read and the reader's place in it.
struct Scan {
    const char* text;
    std::size_t length;
    // Index of the first character not yet consumed. It never passes `length`, which alone ends
    // the text: no terminating null is looked for.
    std::size_t at = 0;

    bool more() const { return at < length; }
    // Reads without a bounds check, so more() must hold first.
    char next() const { return text[at]; }
    bool at_letter() const { return more() && letter(next()) != nullptr; }

    void skip_blanks() {
        while (more() && text::is_blank(next())) {
            ++at;
        }
    }
    // The end of the run of letters from `at`.
    std::size_t letters_end() const {
        // Stays equal to `at` when no letter stands there.
        std::size_t end = at;
        while (end < length && letter(text[end]) != nullptr) {
            ++end;
        }
        return end;
    }
    // Hands on the letters of the identifier at `at` and moves past it.
    void emit_identifier(void (*emit)(Symbol)) {
        // The end is fixed before `at` moves. Up to it letter() has found a symbol for each
        // character, so no null is emitted.
        for (const std::size_t end = letters_end(); at < end; ++at) {
            emit(letter(next()));
        }
    }

    bool refuse(Refusal& refusal, const char* problem, std::size_t from, std::size_t end) const {
        // The position counts from 1, while the offsets count from 0. The result is false so that
        // a reader can return the refusal directly.
        refusal = Refusal{problem, text + from, end - from, from + 1};
        return false;
    }
    bool refuse_here(Refusal& refusal, const char* problem) const {
        // An empty span: the problem is something absent, so only the position matters.
        return refuse(refusal, problem, at, at);
    }
    // A character nothing can be made of, shown whole where it is UTF-8.
    bool refuse_character(Refusal& refusal) const {
        std::size_t end = at + 1;
        // UTF-8 continuation bytes have the form 10xxxxxx. For the bytes C3 A9 the span is two
        // long.
        while (end < length && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
            ++end;
        }
        return refuse(refusal, "unexpected character", at, end);
    }
    bool refuse_identifier(Refusal& refusal) const {
        // In `XY JK` the span is "JK", at position 4.
        return refuse(refusal, "identifier right after an identifier", at, letters_end());
    }
};

bool same_word(std::string_view written, std::string_view word) {
    if (written.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (capital(written[i]) != capital(word[i])) {
            return false;
        }
    }
    return true;
}

// The type named by `word`, or null.
Symbol type_named(std::string_view word) {
    // In the order of assignment_rules::types, since the index found here picks the symbol there.
    const std::string_view names[] = {"real", "integer", "boolean"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (same_word(word, names[i])) {
            return assignment_rules::types[i];
        }
    }
    return nullptr;
}

} // namespace

bool read_statement(const char* text, std::size_t length, void (*emit)(Symbol), Refusal& refusal) {
    using assignment_rules::Becomes;
    using assignment_rules::Semicolon;
    Scan scan{text, length};
    bool first = true;
    bool last_was_semicolon = false;
    bool last_was_identifier = false;
    for (scan.skip_blanks(); scan.more(); scan.skip_blanks()) {
        const char c = scan.next();
        const bool is_identifier = letter(c) != nullptr;
        // emit_identifier consumes a whole run of letters, so a second identifier in succession
        // means that blanks stood between them.
        if (is_identifier && last_was_identifier) {
            return scan.refuse_identifier(refusal);
        }
        // The length is compared first, so that a ':' ending the text doesn't cause a read past
        // it.
        if (c == ':' && (scan.at + 1 == length || text[scan.at + 1] != '=')) {
            return scan.refuse_here(refusal, "':' not followed by '='");
        }
        if (!is_identifier && c != ':' && c != ';') {
            return scan.refuse_character(refusal);
        }
        // Comes after the checks, so a text refused at its first character emits nothing. A later
        // refusal leaves the symbols already emitted with the receiver.
        if (first && c != ';') {
            emit(Semicolon);
        }
        first = false;
        last_was_identifier = is_identifier;
        last_was_semicolon = c == ';';
        if (is_identifier) {
            scan.emit_identifier(emit);
        } else if (c == ':') {
            emit(Becomes);
            scan.at += 2;
        } else {
            emit(Semicolon);
            ++scan.at;
        }
    }
    // A blank text gets this one and the closing one below, "; ;", whereas a text of just ";"
    // gives a single symbol.
    if (first) { // nothing written: the ";" in front
        emit(Semicolon);
    }
    if (!last_was_semicolon) {
        emit(Semicolon);
    }
    return true;
}

bool read_declarations(const char* text, std::size_t length, void (*emit)(Symbol),
                       Refusal& refusal) {
    Scan scan{text, length};
    // One group a turn: its type, then its identifiers up to the ";" that ends it.
    for (scan.skip_blanks(); scan.more(); scan.skip_blanks()) {
        if (!scan.at_letter()) {
            return scan.next() == ';' || scan.next() == ','
                       ? scan.refuse_here(refusal, "type missing")
                       : scan.refuse_character(refusal);
        }
        const std::size_t word = scan.at;
        // The type is the whole run of letters, so `realXY` is an unknown type and not `real`
        // followed by XY.
        scan.at = scan.letters_end();
        const Symbol type = type_named(std::string_view(text + word, scan.at - word));
        if (type == nullptr) {
            return scan.refuse(refusal, "unknown type", word, scan.at);
        }
        // One identifier a turn, each with the type repeated: `real XY, K` gives R_0 \# X Y \beta
        // R_0 \# K \beta.
        for (bool group_ends = false; !group_ends;) {
            scan.skip_blanks();
            // The end of the text counts as a missing identifier too, as in `real` or `real X,`.
            if (!scan.at_letter()) {
                return scan.more() && scan.next() != ';' && scan.next() != ','
                           ? scan.refuse_character(refusal)
                           : scan.refuse_here(refusal, "identifier missing");
            }
            emit(type);
            emit(assignment_rules::Begin_idf_decl);
            scan.emit_identifier(emit);
            emit(assignment_rules::End_idf_decl);
            scan.skip_blanks();
            // The last group may end without ";"; the outer loop then finds nothing more and
            // stops.
            if (!scan.more()) {
                break;
            }
            if (scan.at_letter()) {
                return scan.refuse_identifier(refusal);
            }
            if (scan.next() != ',' && scan.next() != ';') {
                return scan.refuse_character(refusal);
            }
            // A "," keeps the type for the next identifier, while after ";" a new type must come
            // or the text must end.
            group_ends = scan.next() == ';';
            ++scan.at;
        }
    }
    // Emitted for an empty text as well, which is then a stack with no declarations.
    emit(assignment_rules::End_of_decls);
    return true;
}

} // namespace assignment_readers

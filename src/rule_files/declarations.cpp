// Rule files: the reader's first pass, the names each declaration line declares.
#include "declarations.h"

#include "names.h"
#include "problems.h"

#include <string_view>

namespace rule_files::declarations {

namespace {

using std::string_view;

using names::declare;
using names::find;
using names::kept;
using names::Kind;
using names::Name;
using problems::P;
using problems::said;
using scanner::expected;
using scanner::first_name;
using scanner::inside;
using scanner::is;
using scanner::problem_at;
using scanner::Scanned_line;
using scanner::split;
using scanner::want_name;
using scanner::Word;

// The program being filled, set by start(). names::declare and names::kept work on the program
// given to names::start, so both must have been started on the same one.
Rule_file* p;

// The first name kept stands: a later automaton line is refused whole, its purpose included.
void declare_automaton(const Scanned_line& line) {
    if (p->name != nullptr) {
        problem_at(line, line.word[0], said(P::named_twice));
        return;
    }
    if (!want_name(line, 1, P::expected_automaton_name)) {
        return;
    }
    // Only a word of the language is refused here, and even then the name is kept, so that a
    // second automaton line is still noticed. The name never enters the table, so a symbol or
    // state may share it.
    if (const Name* n = find(line.word[1].at); n != nullptr && n->kind == Kind::word) {
        names::say_taken(line, line.word[1], *n, Kind::none);
    }
    p->name = kept(line.word[1].at, line, line.word[1]);
    int at = 2;
    if (at < line.words && line.word[at].kind == Word::text) {
        p->purpose = kept(inside(line.word[at]), line, line.word[at]);
        ++at;
    }
    if (at < line.words) {
        expected(line, at, P::expected_end_after_automaton);
    }
}

// The texts of the engine's markers and of the symbols so far, which must all differ.
bool text_taken(string_view text, const Scanned_line& line, const Word& word) {
    // The text comes from the file's bytes, so it is compared with each marker by content, not by
    // pointer.
    for (Symbol marker :
         {stack_aut::Bottom_of_stack, stack_aut::Begin_input, stack_aut::End_input}) {
        if (text == marker) {
            problem_at(line, word, said(P::marker_text, text));
            return true;
        }
    }
    if (names::is_symbol_text(text)) {
        problem_at(line, word, said(P::text_taken, text));
        return true;
    }
    return false;
}

// Each symbol is a name, then optionally = and a text, then optionally typed and a key. In
// `symbols a = "x" typed "k" b`, i goes from 1 to 3 to 5, and the loop's step brings it to b at 6.
// A missing piece ends the line, while a bad value or a taken name costs only that symbol.
void declare_symbols(const Scanned_line& line) {
    for (int i = 1; i < line.words; ++i) {
        const Word& w = line.word[i];
        if (w.kind != Word::name) {
            expected(line, i, P::expected_symbol_name);
            return;
        }
        string_view text = w.at;
        const Word* text_word = &w;
        if (i + 1 < line.words && line.word[i + 1].kind == Word::equals) {
            if (i + 2 >= line.words || line.word[i + 2].kind != Word::text) {
                expected(line, i + 2, P::expected_symbol_text);
                return;
            }
            text_word = &line.word[i + 2];
            text = inside(*text_word);
            i += 2;
            // The interpreter's user_text has room for max_name_bytes and one more byte per
            // register and separates the values with blanks, so a longer text could overrun it and
            // one with a blank would read as two values.
            if (text.empty() || text.size() > max_name_bytes ||
                text.find(' ') != string_view::npos) {
                problem_at(line, *text_word, said(P::bad_symbol_text));
                continue;
            }
        }
        char typed = 0;
        if (i + 1 < line.words && is(line.word[i + 1], "typed")) {
            const Word* key = i + 2 < line.words ? &line.word[i + 2] : nullptr;
            if (key == nullptr || key->kind != Word::text) {
                expected(line, i + 2, P::expected_typed);
                return;
            }
            i += 2;
            // Exactly one byte, so a character that UTF-8 writes in several bytes is refused.
            if (inside(*key).size() != 1 || inside(*key)[0] == ' ') {
                problem_at(line, *key, said(P::bad_typed));
                continue;
            }
            typed = inside(*key)[0];
        }
        Name* n = declare(line, w, Kind::symbol);
        // The first failing check ends the chain. A name whose text is refused stays declared with
        // a null symbol, so declaring it again is reported as a repeat.
        if (n == nullptr || text_taken(text, line, *text_word) ||
            !scanner::latex_safe(line, *text_word, text, text::Latex_mode::math)) {
            continue;
        }
        if (p->symbols == max_symbols) {
            problem_at(line, w, said(P::too_many_symbols));
            return;
        }
        n->symbol = kept(text, line, *text_word);
        n->index = p->symbols;
        p->typed[p->symbols] = typed;
        // text_slot compares texts through the vocabulary, so an entry whose text could not be
        // kept must not be noted: a later probe would read a null string.
        if (n->symbol != nullptr) {
            names::note_symbol_text(text, p->symbols);
        }
        // The count moves last, because index, typed and vocabulary must all use the same
        // position.
        p->vocabulary[p->symbols++] = n->symbol;
    }
}

// Only the name is taken here; words after it are not looked at. Indices start at 0, while a rule
// stores its set plus 1, with 0 for none.
void declare_set(const Scanned_line& line) {
    if (!want_name(line, 1, P::expected_set_name)) {
        return;
    }
    if (p->sets == max_sets) {
        problem_at(line, line.word[1], said(P::too_many_sets));
        return;
    }
    if (Name* n = declare(line, line.word[1], Kind::set)) {
        n->index = p->sets++;
    }
}

void declare_registers(const Scanned_line& line) {
    for (int i = 1; i < line.words; ++i) {
        if (!want_name(line, i, P::expected_register_name)) {
            return;
        }
        if (p->registers == max_registers) {
            problem_at(line, line.word[i], said(P::too_many_registers));
            return;
        }
        // A taken name uses up no index, so register_name has no gaps and matches the indices into
        // the interpreter's value array.
        if (Name* n = declare(line, line.word[i], Kind::reg)) {
            n->index = p->registers;
            p->register_name[p->registers++] = kept(line.word[i].at, line, line.word[i]);
        }
    }
}

void declare_state(const Scanned_line& line) {
    if (!want_name(line, 1, P::expected_state_name)) {
        return;
    }
    if (line.words > 2) {
        expected(line, 2, P::expected_end_after_state);
    }
    // With the table full, a name already declared still goes on to declare(), which reports the
    // repeat instead of the limit.
    if (p->states == max_states && find(line.word[1].at) == nullptr) {
        problem_at(line, line.word[1], said(P::too_many_states));
        return;
    }
    if (Name* n = declare(line, line.word[1], Kind::state)) {
        // Declaration order matters: prepare() makes the state with index 0 the initial one.
        n->index = p->states;
        const Word& name = line.word[1];
        p->state[p->states++] =
            State_rules{kept(name.at, line, name),     0,      0, static_cast<int>(line.number),
                        static_cast<int>(name.column), line.at};
    }
}

Line_kind kind_of(string_view first) {
    using enum Line_kind;
    return first == "automaton"   ? automaton
           : first == "symbols"   ? symbols
           : first == "set"       ? set
           : first == "registers" ? registers
           : first == "state"     ? state
                                  : rule_or_other;
}

} // namespace

// Nothing is cleared here: the program must arrive with a null name and zero counts.
void start(Rule_file& program) { p = &program; }

Line_kind first_pass(Scanned_line& line) {
    // The first word is looked at before splitting, so that a rule's line leaves here unsplit.
    const Line_kind kind = kind_of(first_name(line.at));
    if (kind == Line_kind::rule_or_other) {
        return kind;
    }
    split(line, false);
    // The kind is returned even when the declaration fails, so the caller does not take a broken
    // declaration for a rule.
    if (line.words == 0 || line.word[0].kind != Word::name) {
        return kind;
    }
    const Word& w = line.word[0];
    if (is(w, "automaton")) {
        declare_automaton(line);
    } else if (is(w, "symbols")) {
        declare_symbols(line);
    } else if (is(w, "set")) {
        declare_set(line);
    } else if (is(w, "registers")) {
        declare_registers(line);
    } else if (is(w, "state")) {
        declare_state(line);
    }
    return kind;
}

} // namespace rule_files::declarations

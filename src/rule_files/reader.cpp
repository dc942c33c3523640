// Rule files: the reader, two passes over the lines: the names first, then what they say.
#include "reader.h"

#include "interpreter.h"
#include "problems.h"
#include "scanner.h"
#include "text.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace rule_files {

namespace {

using std::string_view;

using problems::Message;
using problems::quoted;
using problems::said;
using scanner::first_name;
using scanner::Scanned_line;
using scanner::split;
using scanner::Word;

void problem_at(const Scanned_line& line, std::size_t column, const Message& message,
                bool warning = false) {
    problems::at(line.number, column, line.at, message, warning);
}

void problem_at(const Scanned_line& line, const Word& word, const Message& message) {
    problem_at(line, word.column, message);
}

// A problem of the whole file, which no line shows.
void problem_of_file(const Message& message) { problems::of_file(message); }

// ---- Names ----------------------------------------------------------------

enum class Kind : unsigned char { none, symbol, set, reg, state, word };

struct Name {
    string_view text;
    Kind kind = Kind::none;
    int index = 0;           // in its kind's table; -1 for the markers
    Symbol symbol = nullptr; // a symbol's
    std::size_t line = 0;    // where it is declared; 0 for the markers
};

// The names in the order declared, found through a hash table of their indices.
constexpr int max_names = max_symbols + max_sets + max_registers + max_states + 3 + 29;
constexpr std::size_t table_size = 4096; // a power of two, well above max_names
Name name_of[max_names];
short table[table_size]; // an index into name_of, plus 1; 0: empty
// The slot of each name, to be emptied for the next file, whose bytes the names'
// texts may no longer point into.
std::size_t slot_used[max_names];
int names;

// Eight bytes at a time, the high bits of the last product giving the slot.
std::size_t hash(string_view s) {
    std::uint64_t h = s.size();
    std::size_t at = 0;
    for (; at + 8 <= s.size(); at += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, s.data() + at, 8);
        h = (h ^ chunk) * 0x9e3779b97f4a7c15u;
    }
    std::uint64_t tail = 0;
    for (std::size_t shift = 0; at < s.size(); ++at, shift += 8) {
        tail |= std::uint64_t{static_cast<unsigned char>(s[at])} << shift;
    }
    h = (h ^ tail) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(h >> 40);
}

std::size_t slot_of(string_view s) {
    std::size_t i = hash(s) & (table_size - 1);
    while (table[i] != 0 && name_of[table[i] - 1].text != s) {
        i = (i + 1) & (table_size - 1);
    }
    return i;
}

// Declares `name`, which is not yet declared.
Name& fill(const Name& name) {
    const std::size_t slot = slot_of(name.text);
    table[slot] = static_cast<short>(names + 1);
    slot_used[names] = slot;
    return name_of[names++] = name;
}

const Name* find(string_view s) {
    const short at = table[slot_of(s)];
    return at == 0 ? nullptr : &name_of[at - 1];
}

constexpr string_view keywords[] = {
    "automaton", "symbols", "set",     "alphabet", "input",  "stack", "registers", "state",
    "for",       "in",      "always",  "IP",       "SP",     "not",   "is",        "nothing",
    "push",      "pop",     "replace", "by",       "output", "go",    "call",      "then",
    "return",    "OK",      "KO",      "left",     "right",
};

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::symbol:
        return "a symbol";
    case Kind::set:
        return "a set";
    case Kind::reg:
        return "a register";
    case Kind::state:
        return "a state";
    case Kind::word:
        return "a word of the rule file";
    case Kind::none:
        break;
    }
    return "nothing";
}

Rule_file* p;

// Keeps a NUL-terminated copy of `s` in the program's texts.
const char* kept(string_view s, const Scanned_line& line, const Word& word) {
    if (p->text_used + s.size() + 1 > max_text_bytes) {
        problem_at(line, word,
                   said("the texts and names kept exceed 65536 bytes (the limit of "
                        "a rule file)"));
        return nullptr;
    }
    char* at = p->text + p->text_used;
    std::memcpy(at, s.data(), s.size());
    at[s.size()] = '\0';
    p->text_used += s.size() + 1;
    return at;
}

// Declares `word` as a name of `kind`; null when it cannot be.
Name* declare(const Scanned_line& line, const Word& word, Kind kind) {
    const string_view s = word.at;
    const std::size_t slot = slot_of(s);
    if (table[slot] != 0) {
        const Name& n = name_of[table[slot] - 1];
        Message m;
        if (n.kind == Kind::word) {
            m << quoted(s) << " is a word of the rule file and names nothing";
        } else if (n.kind == Kind::state && kind == Kind::state) {
            m << "state " << quoted(s) << " defined twice (first at line " << n.line << ")";
        } else {
            m << quoted(s) << " is already " << kind_name(n.kind);
            if (n.line != 0) {
                m << " (line " << n.line << ")";
            } else {
                m << " (the engine's marker)";
            }
        }
        problem_at(line, word, m);
        return nullptr;
    }
    if (names == max_names) {
        problem_at(line, word,
                   said("more names than the limits of symbols, sets, registers and "
                        "states allow"));
        return nullptr;
    }
    table[slot] = static_cast<short>(names + 1);
    slot_used[names] = slot;
    return &(name_of[names++] = Name{s, kind, 0, nullptr, line.number});
}

// ---- The first pass: names and their texts ---------------------------------

bool is(const Word& w, string_view keyword) { return w.kind == Word::name && w.at == keyword; }

string_view inside(const Word& quoted) { return text::part(quoted.at, 1, quoted.at.size() - 2); }

void expected(const Scanned_line& line, int at, const char* what) {
    if (at < line.words) {
        problem_at(line, line.word[at], said("expected ", what));
    } else {
        problem_at(line, line.at.size() + 1, said("expected ", what, " at the end of the line"));
    }
}

bool want_name(const Scanned_line& line, int at, const char* what) {
    if (at < line.words && line.word[at].kind == Word::name) {
        return true;
    }
    expected(line, at, what);
    return false;
}

void declare_automaton(const Scanned_line& line) {
    if (p->name != nullptr) {
        problem_at(line, line.word[0], said("the automaton is named twice"));
        return;
    }
    if (!want_name(line, 1, "the automaton's name")) {
        return;
    }
    p->name = kept(line.word[1].at, line, line.word[1]);
    int at = 2;
    if (at < line.words && line.word[at].kind == Word::text) {
        p->purpose = kept(inside(line.word[at]), line, line.word[at]);
        ++at;
    }
    if (at < line.words) {
        expected(line, at, "the end of the line after the automaton's name and its description");
    }
}

// The texts of the engine's markers and of the symbols so far, which must all differ.
// The symbols' texts, found through a hash table of their indices as the names are.
short text_table[table_size]; // an index into the vocabulary, plus 1; 0: empty

std::size_t text_slot(string_view text) {
    std::size_t i = hash(text) & (table_size - 1);
    while (text_table[i] != 0 && p->vocabulary[text_table[i] - 1] != text) {
        i = (i + 1) & (table_size - 1);
    }
    return i;
}

bool text_taken(string_view text, const Scanned_line& line, const Word& word) {
    for (Symbol marker :
         {stack_aut::Bottom_of_stack, stack_aut::Begin_input, stack_aut::End_input}) {
        if (text == marker) {
            problem_at(line, word, said("the text ", quoted(text), " is an engine marker's"));
            return true;
        }
    }
    if (text_table[text_slot(text)] != 0) {
        problem_at(line, word, said("the text ", quoted(text), " is another symbol's"));
        return true;
    }
    return false;
}

void declare_symbols(const Scanned_line& line) {
    for (int i = 1; i < line.words; ++i) {
        const Word& w = line.word[i];
        if (w.kind != Word::name) {
            expected(line, i, "a symbol's name");
            return;
        }
        string_view text = w.at;
        const Word* text_word = &w;
        if (i + 1 < line.words && line.word[i + 1].kind == Word::equals) {
            if (i + 2 >= line.words || line.word[i + 2].kind != Word::text) {
                expected(line, i + 2, "the symbol's text, such as \":=\"");
                return;
            }
            text_word = &line.word[i + 2];
            text = inside(*text_word);
            i += 2;
            if (text.empty() || text.size() > max_name_bytes ||
                text.find(' ') != string_view::npos) {
                problem_at(line, *text_word,
                           said("a symbol's text is 1 to 64 characters with no blank"));
                continue;
            }
        }
        Name* n = declare(line, w, Kind::symbol);
        if (n == nullptr || text_taken(text, line, *text_word)) {
            continue;
        }
        if (p->symbols == max_symbols) {
            problem_at(line, w, said("more than 512 symbols (the limit of a rule file)"));
            return;
        }
        n->symbol = kept(text, line, *text_word);
        n->index = p->symbols;
        if (n->symbol != nullptr) {
            text_table[text_slot(text)] = static_cast<short>(p->symbols + 1);
        }
        p->vocabulary[p->symbols++] = n->symbol;
    }
}

void declare_set(const Scanned_line& line) {
    if (!want_name(line, 1, "the set's name")) {
        return;
    }
    if (p->sets == max_sets) {
        problem_at(line, line.word[1], said("more than 64 sets (the limit of a rule file)"));
        return;
    }
    if (Name* n = declare(line, line.word[1], Kind::set)) {
        n->index = p->sets++;
    }
}

void declare_registers(const Scanned_line& line) {
    if (line.words == 1) {
        expected(line, 1, "a register's name");
    }
    for (int i = 1; i < line.words; ++i) {
        if (!want_name(line, i, "a register's name")) {
            return;
        }
        if (p->registers == max_registers) {
            problem_at(line, line.word[i],
                       said("more than 16 registers (the limit of a rule file)"));
            return;
        }
        if (Name* n = declare(line, line.word[i], Kind::reg)) {
            n->index = p->registers;
            p->register_name[p->registers++] = kept(line.word[i].at, line, line.word[i]);
        }
    }
}

void declare_state(const Scanned_line& line) {
    if (!want_name(line, 1, "the state's name")) {
        return;
    }
    if (line.words > 2) {
        expected(line, 2, "the end of the line after the state's name");
    }
    if (p->states == max_states && find(line.word[1].at) == nullptr) {
        problem_at(line, line.word[1], said("more than 256 states (the limit of a rule file)"));
        return;
    }
    if (Name* n = declare(line, line.word[1], Kind::state)) {
        n->index = p->states;
        p->state[p->states++] = State_rules{kept(line.word[1].at, line, line.word[1]), 0, 0};
    }
}

// What each line is, as its first word says, told once by the first pass.
enum class Line_kind : unsigned char { rule_or_other, automaton, symbols, set, registers, state };
Line_kind line_kind[max_file_bytes + 2]; // by line number: a line takes a byte at least

Line_kind kind_of(string_view first) {
    using enum Line_kind;
    return first == "automaton"   ? automaton
           : first == "symbols"   ? symbols
           : first == "set"       ? set
           : first == "registers" ? registers
           : first == "state"     ? state
                                  : rule_or_other;
}

// The other lines are split, and their words' problems reported, by the second pass.
void first_pass(Scanned_line& line) {
    const Line_kind kind = line_kind[line.number] = kind_of(first_name(line.at));
    if (kind == Line_kind::rule_or_other) {
        return;
    }
    split(line, false);
    if (line.broken || line.words == 0 || line.word[0].kind != Word::name) {
        return;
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
}

// ---- The second pass: sets, the input, the stack and the rules -------------

// The name declared on this line as `kind`, or null (its problem already reported).
const Name* declared_here(const Scanned_line& line, const Word& w, Kind kind) {
    const Name* n = find(w.at);
    return n != nullptr && n->kind == kind && n->line == line.number ? n : nullptr;
}

// A symbol named by `w`: a symbol or a marker; null after a problem.
Symbol symbol_named(const Scanned_line& line, const Word& w) {
    if (w.kind != Word::name) {
        problem_at(line, w, said("expected a symbol's name"));
        return nullptr;
    }
    const Name* n = find(w.at);
    if (n == nullptr) {
        problem_at(line, w, said("unknown symbol ", quoted(w.at)));
        return nullptr;
    }
    if (n->kind != Kind::symbol) {
        problem_at(line, w, said(quoted(w.at), " is ", kind_name(n->kind), ", not a symbol"));
        return nullptr;
    }
    return n->symbol;
}

void define_set(const Scanned_line& line) {
    const Name* n = line.words > 1 ? declared_here(line, line.word[1], Kind::set) : nullptr;
    if (n == nullptr) {
        return;
    }
    if (line.words < 3 || line.word[2].kind != Word::equals) {
        expected(line, 2, "'=' and the set's members");
    }
    const int first = p->set_first[n->index];
    int used = first;
    for (int i = 3; i < line.words && line.word[2].kind == Word::equals; ++i) {
        const Symbol s = symbol_named(line, line.word[i]);
        if (s == nullptr) {
            continue;
        }
        bool twice = false;
        for (int k = first; k < used; ++k) {
            twice = twice || p->members[k] == s;
        }
        if (twice) {
            // The walk of _next_For would go round for ever.
            problem_at(line, line.word[i],
                       said(quoted(line.word[i].at), " is in the set ", quoted(line.word[1].at),
                            " twice"));
            continue;
        }
        if (used - n->index == max_members) {
            problem_at(line, line.word[i],
                       said("more than 2048 set members (the limit of a rule file)"));
            break;
        }
        p->members[used++] = s;
    }
    p->members[used] = nullptr;
    // The next set starts after this one's null.
    if (n->index + 1 < max_sets) {
        p->set_first[n->index + 1] = used + 1;
    }
}

// The alphabet's line, read once every set has its members.
string_view alphabet_line;
std::size_t alphabet_number;

void note_alphabet(const Scanned_line& line) {
    if (p->has_alphabet) {
        problem_at(line, line.word[0], said("the alphabet is given twice"));
        return;
    }
    p->has_alphabet = true;
    alphabet_line = line.at;
    alphabet_number = line.number;
}

void define_alphabet(const Scanned_line& line) {
    int used = 0;
    auto add = [&](Symbol s) {
        for (int k = 0; k < used; ++k) {
            if (p->alphabet[k] == s) {
                return;
            }
        }
        if (used < max_symbols) {
            p->alphabet[used++] = s;
        }
    };
    for (int i = 1; i < line.words; ++i) {
        const Word& w = line.word[i];
        const Name* n = w.kind == Word::name ? find(w.at) : nullptr;
        if (n != nullptr && n->kind == Kind::set) {
            for (const Symbol* s = p->members + p->set_first[n->index]; *s != nullptr; ++s) {
                add(*s);
            }
        } else if (n == nullptr && w.kind == Word::name) {
            problem_at(line, w, said("unknown symbol or set ", quoted(w.at)));
        } else if (const Symbol s = symbol_named(line, w)) {
            add(s);
        }
    }
    p->alphabet[used] = nullptr;
}

void define_tape(const Scanned_line& line, bool& given, Symbol* into, int capacity,
                 const char* what) {
    if (given) {
        problem_at(line, line.word[0], said("the built-in ", what, " is given twice"));
        return;
    }
    given = true;
    int used = 0;
    for (int i = 1; i < line.words; ++i) {
        if (used == capacity) {
            Message m;
            m << "more than " << static_cast<std::size_t>(capacity) << " symbols in the built-in "
              << what << " (the engine's capacity)";
            problem_at(line, line.word[i], m);
            break;
        }
        if (const Symbol s = symbol_named(line, line.word[i])) {
            into[used++] = s;
        }
    }
    into[used] = nullptr;
}

// -- Rules --

bool reached[max_states];
int current_state; // the state the rules belong to; -1 before the first, -2 a refused one

struct Rule_words {
    const Scanned_line& line;
    int at;
    string_view member; // the quantified rule's name for its member, or empty

    bool more() const { return at < line.words; }
    const Word& word() const { return line.word[at]; }
    bool next_is(string_view keyword) const { return more() && is(word(), keyword); }
    bool next_is(Word::Kind kind) const { return more() && word().kind == kind; }
};

// An operand: a symbol, the member, a register or (with `text_allowed`) a text.
bool operand(Rule_words& r, Operand& o, bool text_allowed = false) {
    if (text_allowed && r.next_is(Word::text)) {
        o.kind = Operand::fixed;
        o.symbol = kept(inside(r.word()), r.line, r.word());
        ++r.at;
        return o.symbol != nullptr;
    }
    if (!r.next_is(Word::name)) {
        expected(r.line, r.at,
                 text_allowed ? "a symbol, a register or a text" : "a symbol or a register");
        return false;
    }
    const Word& w = r.word();
    ++r.at;
    if (!r.member.empty() && w.at == r.member) {
        o.kind = Operand::member;
        return true;
    }
    const Name* n = find(w.at);
    if (n == nullptr) {
        problem_at(r.line, w, said("unknown symbol or register ", quoted(w.at)));
        return true; // the rest of the rule can still be read
    }
    if (n->kind == Kind::symbol) {
        o.kind = Operand::fixed;
        o.symbol = n->symbol;
    } else if (n->kind == Kind::reg) {
        o.kind = Operand::reg;
        o.reg_index = static_cast<unsigned char>(n->index);
    } else {
        problem_at(r.line, w,
                   said(quoted(w.at), " is ", kind_name(n->kind), ", not a symbol or a register"));
    }
    return true;
}

// `nothing` or an operand.
bool operand_or_nothing(Rule_words& r, Operand& o) {
    if (r.next_is("nothing")) {
        ++r.at;
        o.kind = Operand::nothing;
        return true;
    }
    return operand(r, o);
}

const Name* register_named(Rule_words& r) {
    const Name* n = r.next_is(Word::name) ? find(r.word().at) : nullptr;
    return n != nullptr && n->kind == Kind::reg ? n : nullptr;
}

bool read_condition(Rule_words& r, Condition& c) {
    if (r.next_is("IP") || r.next_is("SP")) {
        c.test = r.next_is("IP") ? Condition::IP : Condition::SP;
        ++r.at;
        if (r.next_is("not")) {
            c.negated = true;
            ++r.at;
        }
        return operand(r, c.what);
    }
    if (const Name* n = register_named(r)) {
        c.test = Condition::reg;
        c.reg_index = static_cast<unsigned char>(n->index);
        ++r.at;
        if (!r.next_is("is")) {
            expected(r.line, r.at, "'is' after the register");
            return false;
        }
        ++r.at;
        if (r.next_is("not")) {
            c.negated = true;
            ++r.at;
        }
        return operand_or_nothing(r, c.what);
    }
    if (r.next_is(Word::name) && find(r.word().at) == nullptr && r.at + 1 < r.line.words &&
        is(r.line.word[r.at + 1], "is")) {
        problem_at(r.line, r.word(), said("unknown register ", quoted(r.word().at)));
        return false;
    }
    expected(r.line, r.at, "a condition (IP ..., SP ..., REGISTER is ...) or always");
    return false;
}

bool state_named(Rule_words& r, short& index) {
    if (!r.next_is(Word::name)) {
        expected(r.line, r.at, "a state's name");
        return false;
    }
    const Word& w = r.word();
    ++r.at;
    const Name* n = find(w.at);
    if (n == nullptr || n->kind != Kind::state) {
        problem_at(r.line, w,
                   n == nullptr ? said("unknown state ", quoted(w.at))
                                : said(quoted(w.at), " is ", kind_name(n->kind), ", not a state"));
        return true;
    }
    index = static_cast<short>(n->index);
    reached[n->index] = true;
    return true;
}

// Up to two symbols to push.
bool pushed(Rule_words& r, Action& a) {
    if (!operand(r, a.push[0])) {
        return false;
    }
    a.pushed = 1;
    if (r.more() && r.word().kind == Word::name) {
        if (!operand(r, a.push[1])) {
            return false;
        }
        a.pushed = 2;
    }
    return true;
}

bool head_move(Rule_words& r, Action& a, Action::Op left, Action::Op right) {
    ++r.at;
    if (r.next_is("left") || r.next_is("right")) {
        a.op = r.next_is("left") ? left : right;
        ++r.at;
        return true;
    }
    expected(r.line, r.at, "'left' or 'right'");
    return false;
}

bool read_action(Rule_words& r, Action& a) {
    if (r.next_is("IP")) {
        return head_move(r, a, Action::IP_left, Action::IP_right);
    }
    if (r.next_is("SP")) {
        return head_move(r, a, Action::SP_left, Action::SP_right);
    }
    if (r.next_is("push")) {
        ++r.at;
        a.op = Action::replace;
        return pushed(r, a);
    }
    if (r.next_is("pop")) {
        ++r.at;
        a.op = Action::replace;
        return operand(r, a.popped);
    }
    if (r.next_is("replace")) {
        ++r.at;
        a.op = Action::replace;
        if (!operand(r, a.popped)) {
            return false;
        }
        if (!r.next_is("by")) {
            expected(r.line, r.at, "'by'");
            return false;
        }
        ++r.at;
        if (r.next_is("nothing")) {
            ++r.at;
            return true;
        }
        return pushed(r, a);
    }
    if (r.next_is("output")) {
        ++r.at;
        a.op = Action::output;
        if (!r.next_is(Word::text)) {
            expected(r.line, r.at, "the output's text, such as \"LOAD %s\"");
            return false;
        }
        const string_view format = inside(r.word());
        const std::size_t hole = format.find("%s");
        if (hole != string_view::npos && format.find("%s", hole + 2) != string_view::npos) {
            problem_at(r.line, r.word(), said("an output's text holds at most one %s"));
        }
        a.format = kept(format, r.line, r.word());
        ++r.at;
        if (r.more() && r.word().kind != Word::comma) {
            return operand(r, a.what, true);
        }
        return true;
    }
    if (r.next_is("go")) {
        ++r.at;
        a.op = Action::go_to;
        return state_named(r, a.to);
    }
    if (r.next_is("call")) {
        ++r.at;
        a.op = Action::call_sub;
        if (!state_named(r, a.to)) {
            return false;
        }
        if (!r.next_is("then")) {
            expected(r.line, r.at, "'then' and the state the subroutine returns to");
            return false;
        }
        ++r.at;
        return state_named(r, a.back);
    }
    for (const auto& [word, op] : {std::pair{"return", Action::end_sub},
                                   std::pair{"OK", Action::ok}, std::pair{"KO", Action::ko}}) {
        if (r.next_is(word)) {
            ++r.at;
            a.op = op;
            return true;
        }
    }
    // Last, as the one that takes a look-up.
    if (const Name* n = register_named(r)) {
        a.op = Action::set;
        a.reg_index = static_cast<unsigned char>(n->index);
        ++r.at;
        if (!r.next_is(Word::equals)) {
            expected(r.line, r.at, "'=' after the register");
            return false;
        }
        ++r.at;
        return operand_or_nothing(r, a.what);
    }
    expected(r.line, r.at, "an action");
    return false;
}

bool is_control(Action::Op op) { return op >= Action::go_to; }

void define_rule(const Scanned_line& line) {
    if (current_state == -1) {
        problem_at(line, line.word[0], said("a rule outside any state (a state NAME line first)"));
        return;
    }
    static Rule scratch;
    if (p->conditions > max_all_conditions || p->actions > max_all_actions) {
        problem_at(line, line.word[0],
                   p->conditions > max_all_conditions
                       ? said("more than 8192 conditions (the limit of a rule file)")
                       : said("more than 8192 actions (the limit of a rule file)"));
        return;
    }
    const bool kept_rule = current_state >= 0 && p->rules < max_rules;
    if (current_state >= 0 && p->rules == max_rules) {
        problem_at(line, line.word[0], said("more than 2048 rules (the limit of a rule file)"));
    }
    Rule& rule = kept_rule ? p->rule[p->rules] : scratch;
    // Each condition and action is emptied as it is read: a rule is large.
    rule = Rule{0, 0, 0, p->conditions, p->actions};
    Condition* const condition = p->condition + p->conditions;
    Action* const action = p->action + p->actions;
    Rule_words r{line, 0, {}};
    if (r.next_is("for")) {
        ++r.at;
        if (!want_name(line, r.at, "the member's name")) {
            return;
        }
        const Word& member = r.word();
        if (const Name* n = find(member.at)) {
            problem_at(
                line, member,
                n->kind != Kind::word
                    ? said(quoted(member.at), " is already ", kind_name(n->kind))
                    : said(quoted(member.at), " is a word of the rule file and names nothing"));
            return;
        }
        ++r.at;
        if (!r.next_is("in")) {
            expected(line, r.at, "'in' and a set");
            return;
        }
        ++r.at;
        const Name* set = r.next_is(Word::name) ? find(r.word().at) : nullptr;
        if (set == nullptr || set->kind != Kind::set) {
            if (r.more() && r.word().kind == Word::name) {
                problem_at(line, r.word(),
                           set == nullptr ? said("unknown set ", quoted(r.word().at))
                                          : said(quoted(r.word().at), " is ", kind_name(set->kind),
                                                 ", not a set"));
            } else {
                expected(line, r.at, "a set");
            }
            return;
        }
        rule.set = static_cast<short>(set->index + 1);
        ++r.at;
        if (!r.next_is(Word::colon)) {
            expected(line, r.at, "':' after the set");
            return;
        }
        ++r.at;
        r.member = member.at;
    }
    if (r.next_is("always")) {
        ++r.at;
    } else {
        for (;;) {
            if (rule.conditions == max_conditions) {
                problem_at(line, r.word(),
                           said("more than 8 conditions in a rule (the limit of a rule)"));
                return;
            }
            condition[rule.conditions] = Condition{};
            if (!read_condition(r, condition[rule.conditions++])) {
                return;
            }
            if (!r.next_is(Word::comma)) {
                break;
            }
            ++r.at;
        }
    }
    if (!r.next_is(Word::arrow)) {
        expected(line, r.at, "',' and a condition, or '->' and the actions");
        return;
    }
    const Word& arrow = r.word();
    ++r.at;
    int controls = 0;
    for (;;) {
        if (!r.more()) {
            expected(line, r.at, "an action");
            return;
        }
        const Word& first = r.word();
        if (rule.actions == max_actions) {
            problem_at(line, first, said("more than 8 actions in a rule (the limit of a rule)"));
            return;
        }
        Action& a = action[rule.actions++];
        a = Action{};
        if (!read_action(r, a)) {
            return;
        }
        if (controls == 1) {
            problem_at(line, first,
                       is_control(a.op)
                           ? said("a second control action: a rule ends with exactly one")
                           : said("an action after the control action, which ends the rule"));
            return;
        }
        controls += is_control(a.op) ? 1 : 0;
        if (!r.more()) {
            break;
        }
        if (!r.next_is(Word::comma)) {
            expected(line, r.at, "',' and an action, or the end of the rule");
            return;
        }
        ++r.at;
    }
    if (controls == 0) {
        problem_at(line, arrow,
                   said("the rule has no control action (go, call, return, OK or KO)"));
        return;
    }
    if (kept_rule) {
        p->conditions += rule.conditions;
        p->actions += rule.actions;
        ++p->rules;
        ++p->state[current_state].count;
    }
}

void second_pass(Scanned_line& line) {
    const Line_kind kind = line_kind[line.number];
    if (kind == Line_kind::automaton || kind == Line_kind::symbols ||
        kind == Line_kind::registers) {
        return;
    }
    if (kind == Line_kind::state) {
        // The first pass read the line: its name is all that is needed.
        const string_view first = first_name(line.at);
        const std::size_t after = static_cast<std::size_t>(first.data() - line.at.data()) + 5;
        const Name* n = find(first_name(text::part(line.at, after)));
        const bool here = n != nullptr && n->kind == Kind::state && n->line == line.number;
        current_state = here ? n->index : -2;
        if (here) {
            p->state[n->index].first = p->rules;
        }
        return;
    }
    split(line, kind != Line_kind::rule_or_other);
    if (line.broken || line.words == 0) {
        return;
    }
    const Word& w = line.word[0];
    if (is(w, "set")) {
        define_set(line);
    } else if (is(w, "alphabet")) {
        note_alphabet(line);
    } else if (is(w, "input")) {
        define_tape(line, p->has_input, p->input, max_input, "input");
    } else if (is(w, "stack")) {
        define_tape(line, p->has_stack, p->stack, max_stack, "stack");
    } else {
        define_rule(line);
    }
}

// Calls `each` with every line of the bytes.
template <typename Each>
void for_each_line(string_view bytes, Scanned_line& line, Each each) {
    std::size_t number = 0;
    while (!bytes.empty() && !problems::stopped()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        line.at = text::part(bytes, 0, end);
        line.number = ++number;
        each(line);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
}

Scanned_line line_read;

} // namespace

Report read(const char* file_path, const char* bytes, std::size_t length, Rule_file& program,
            std::FILE* problems_to) {
    problems::start(file_path, problems_to);
    p = &program;
    // Everything but the file's bytes, which may be the ones being read.
    program.name = program.purpose = nullptr;
    program.symbols = program.sets = program.registers = program.states = program.rules = 0;
    program.conditions = program.actions = 0;
    program.has_alphabet = program.has_input = program.has_stack = false;
    program.alphabet[0] = program.input[0] = program.stack[0] = nullptr;
    program.set_first[0] = 0;
    program.text_used = 0;
    program.as_rules = stack_aut::Rules{};
    for (int i = 0; i < names; ++i) {
        table[slot_used[i]] = 0;
    }
    for (short& t : text_table) {
        t = 0;
    }
    names = 0;
    for (bool& r : reached) {
        r = false;
    }
    current_state = -1;
    for (Symbol marker :
         {stack_aut::Bottom_of_stack, stack_aut::Begin_input, stack_aut::End_input}) {
        const string_view name = marker == stack_aut::Bottom_of_stack ? "Bottom_of_stack"
                                 : marker == stack_aut::Begin_input   ? "Begin_input"
                                                                      : "End_input";
        fill(Name{name, Kind::symbol, -1, marker, 0});
    }
    for (const string_view word : keywords) {
        fill(Name{word, Kind::word, -1, nullptr, 0});
    }
    if (length > max_file_bytes) {
        problem_of_file(said("the file is larger than 262144 bytes (the limit of a rule file)"));
        problems::put();
        return problems::report();
    }
    const string_view all(bytes, length);
    for_each_line(all, line_read, first_pass);
    for_each_line(all, line_read, second_pass);
    if (program.has_alphabet) {
        line_read.at = alphabet_line;
        line_read.number = alphabet_number;
        split(line_read, true);
        define_alphabet(line_read);
    }
    if (program.name == nullptr) {
        problem_of_file(said("the automaton is not named: a line automaton NAME"));
    }
    if (program.states == 0) {
        problem_of_file(said("no state: a line state NAME, then its rules"));
    }
    // Every state is left alone by the rules but the first, where a run starts.
    for (int i = 1; i < program.states; ++i) {
        if (!reached[i]) {
            const Name* n = find(program.state[i].name);
            Scanned_line at{};
            for_each_line(all, at, [&](Scanned_line& l) {
                if (l.number == n->line) {
                    split(l, true);
                    problem_at(l, l.word[1].column,
                               said("state ", quoted(n->text),
                                    " is never reached: no rule "
                                    "leads to it"),
                               true);
                }
            });
        }
    }
    const Report report = problems::report();
    if (report.errors == 0) {
        prepare(program);
    }
    problems::put();
    return report;
}

Reading read_file(const char* file_path, Rule_file& program, std::FILE* problems_to) {
    const int fd = open(file_path, O_RDONLY);
    std::size_t length = 0;
    bool failed = fd < 0;
    while (!failed && length <= max_file_bytes) {
        const ssize_t n = ::read(fd, program.file + length, max_file_bytes + 1 - length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        failed = n < 0;
        if (n <= 0) {
            break;
        }
        length += static_cast<std::size_t>(n);
    }
    const int error = errno;
    if (fd >= 0) {
        close(fd);
    }
    if (failed) {
        problems::start(file_path, problems_to);
        problems::unreadable(std::strerror(error));
        return Reading::unreadable;
    }
    const Report r = read(file_path, program.file, length, program, problems_to);
    return r.errors > 0 ? Reading::problems : Reading::ok;
}

} // namespace rule_files

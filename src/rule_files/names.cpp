// Rule files: the names a file declares, found through hash tables, and the texts kept for them.
#include "names.h"

#include "problems.h"

#include <cstdint>
#include <cstring>

namespace rule_files::names {

namespace {

using std::string_view;

using problems::P;
using problems::said;
using scanner::problem_at;
using scanner::Scanned_line;
using scanner::Word;

// The names in the order declared, found through a hash table of their indices.
constexpr int max_names = max_symbols + max_sets + max_registers + max_states + 3 + 30;
constexpr std::size_t table_size = 4096; // a power of two, well above max_names
Name name_of[max_names];
short table[table_size]; // an index into name_of, plus 1; 0: empty
// The slot of each name, to be emptied for the next file, whose bytes the names'
// texts may no longer point into.
std::size_t slot_used[max_names];
int declared;

// The texts of the symbols so far, found through a hash table of their indices as the
// names are.
short text_table[table_size]; // an index into the vocabulary, plus 1; 0: empty

Rule_file* p;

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
    table[slot] = static_cast<short>(declared + 1);
    slot_used[declared] = slot;
    return name_of[declared++] = name;
}

std::size_t text_slot(string_view text) {
    std::size_t i = hash(text) & (table_size - 1);
    while (text_table[i] != 0 && p->vocabulary[text_table[i] - 1] != text) {
        i = (i + 1) & (table_size - 1);
    }
    return i;
}

constexpr string_view keywords[] = {
    "automaton", "symbols", "set",     "alphabet", "input",  "stack", "registers", "state",
    "for",       "in",      "always",  "IP",       "SP",     "not",   "is",        "nothing",
    "push",      "pop",     "replace", "by",       "output", "go",    "call",      "then",
    "return",    "OK",      "KO",      "left",     "right",  "typed",
};

} // namespace

void start(Rule_file& program) {
    p = &program;
    for (int i = 0; i < declared; ++i) {
        table[slot_used[i]] = 0;
    }
    for (short& t : text_table) {
        t = 0;
    }
    declared = 0;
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
}

const Name* find(string_view text) {
    const short at = table[slot_of(text)];
    return at == 0 ? nullptr : &name_of[at - 1];
}

const char* kind_name(Kind kind) {
    switch (kind) {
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

const char* kept(string_view text, const Scanned_line& line, const Word& word) {
    if (p->text_used + text.size() + 1 > max_text_bytes) {
        problem_at(line, word, said(P::too_many_texts));
        return nullptr;
    }
    char* at = p->text + p->text_used;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    p->text_used += text.size() + 1;
    return at;
}

void say_taken(const Scanned_line& line, const Word& word, const Name& n, Kind kind) {
    text::Text<24> number;
    number << n.line;
    problem_at(line, word,
               n.kind == Kind::word ? said(P::word_as_name, word.at)
               : n.kind == Kind::state && kind == Kind::state
                   ? said(P::state_twice, word.at, number.text())
               : n.line == 0 ? said(P::already_marker, word.at)
                             : said(P::already, word.at, kind_name(n.kind), number.text()));
}

Name* declare(const Scanned_line& line, const Word& word, Kind kind) {
    const string_view s = word.at;
    const std::size_t slot = slot_of(s);
    if (table[slot] != 0) {
        say_taken(line, word, name_of[table[slot] - 1], kind);
        return nullptr;
    }
    if (declared == max_names) {
        problem_at(line, word, said(P::too_many_names));
        return nullptr;
    }
    return &fill(Name{s, kind, 0, nullptr, line.number});
}

bool is_symbol_text(string_view text) { return text_table[text_slot(text)] != 0; }

void note_symbol_text(string_view text, int index) {
    text_table[text_slot(text)] = static_cast<short>(index + 1);
}

} // namespace rule_files::names

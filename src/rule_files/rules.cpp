// Rule files: the reader's second pass: what the lines say beyond the names they declare.
#include "rules.h"

#include "names.h"
#include "problems.h"
#include "text.h"

#include <string_view>
#include <utility>

namespace rule_files::rules {

namespace {

using std::string_view;

using declarations::Line_kind;
using names::find;
using names::kept;
using names::Kind;
using names::kind_name;
using names::Name;
using problems::Message;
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

// The program being filled, set by start; the functions below write through it, so only one file
// can be read at a time.
Rule_file* p;
bool warn_of_discipline;

// By state index: set by state_named as rules are read, and asked for by the reader once the
// second pass is over.
bool reached_state[max_states];
int current_state; // the state the rules belong to; -1 before the first, -2 a refused one

// The alphabet's line, read once every set has its members.
string_view alphabet_line;
// Kept with the line's text so that problems found later are still reported at the alphabet's own
// line.
std::size_t alphabet_number;

// The name declared on this line as `kind`, or null (its problem already reported).
const Name* declared_here(const Scanned_line& line, const Word& w, Kind kind) {
    const Name* n = find(w.at);
    // Comparing lines tells a declaration from a repeat: a name first declared on another line
    // gives null here, so a second line for a set cannot overwrite the first one's members.
    return n != nullptr && n->kind == kind && n->line == line.number ? n : nullptr;
}

// A symbol named by `w`: a symbol or a marker; null after a problem.
Symbol symbol_named(const Scanned_line& line, const Word& w) {
    if (w.kind != Word::name) {
        problem_at(line, w, said(P::expected_symbol_name));
        return nullptr;
    }
    const Name* n = find(w.at);
    if (n == nullptr) {
        problem_at(line, w, said(P::unknown_symbol, w.at));
        return nullptr;
    }
    if (n->kind != Kind::symbol) {
        problem_at(line, w, said(P::not_a_symbol, w.at, kind_name(n->kind)));
        return nullptr;
    }
    return n->symbol;
}

// Sets lie back to back in one array, and each one's start is known only when the set before it
// has been closed, so they must be defined in the order of their indexes. With a and b in set 0,
// the members take slots 0 and 1, the null slot 2, and set 1 starts at 3.
void define_set(const Scanned_line& line) {
    const Name* n = line.words > 1 ? declared_here(line, line.word[1], Kind::set) : nullptr;
    if (n == nullptr) {
        return;
    }
    // Without the sign the loop below takes no member, but the set is still closed with a null and
    // the next start still set, so later sets stay in place.
    if (line.words < 3 || line.word[2].kind != Word::equals) {
        expected(line, 2, P::expected_members);
    }
    const int first = p->set_first[n->index];
    int used = first;
    for (int i = 3; i < line.words && line.word[2].kind == Word::equals; ++i) {
        const Symbol s = symbol_named(line, line.word[i]);
        if (s == nullptr) {
            continue;
        }
        bool twice = false;
        // Symbols are compared by address, not by text.
        for (int k = first; k < used; ++k) {
            twice = twice || p->members[k] == s;
        }
        if (twice) {
            // The walk of _next_For would go round for ever.
            problem_at(line, line.word[i], said(P::in_set_twice, line.word[i].at, line.word[1].at));
            continue;
        }
        // `used` also counts the nulls of the sets before this one, one for each, so taking off
        // the index leaves the members alone. In set 1 after a set of two, used starts at 3, and 3
        // - 1 gives the 2 members so far. The nulls have their own room: the array is max_sets
        // longer than max_members.
        if (used - n->index == max_members) {
            problem_at(line, line.word[i], said(P::too_many_members));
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

void note_alphabet(const Scanned_line& line) {
    // The first alphabet line stands; a second is reported and dropped.
    if (p->has_alphabet) {
        problem_at(line, line.word[0], said(P::alphabet_twice));
        return;
    }
    p->has_alphabet = true;
    alphabet_line = line.at;
    alphabet_number = line.number;
}

// The character `s` is typed with: the one it is declared typed with, else its text
// when that is one character; 0: none.
char key_of(Symbol s) {
    // `typed` runs parallel to `vocabulary`, so the index where the symbol is found is also that
    // of its declared character.
    for (int i = 0; i < p->symbols; ++i) {
        if (p->vocabulary[i] == s && p->typed[i] != 0) {
            return p->typed[i];
        }
    }
    // The first test guards the second: an empty text has no second character to look at. "a"
    // gives 'a', "ab" gives 0.
    return s[0] != '\0' && s[1] == '\0' ? s[0] : '\0';
}

// Needs the members of the sets to be complete, as a set named here is opened up into its members.
// alphabet and alphabet_key grow together, so one index serves both.
void define_alphabet(const Scanned_line& line) {
    int used = 0;
    const Word* at = nullptr;
    // A symbol already in is passed over in silence, so sets that overlap may be named side by
    // side.
    auto add = [&](Symbol s) {
        for (int k = 0; k < used; ++k) {
            if (p->alphabet[k] == s) {
                return;
            }
        }
        // Keeps the last slot of both arrays for the closing null.
        if (used == max_symbols) {
            return;
        }
        const char key = key_of(s);
        // Two symbols typed with the same character could not be told apart in a word, so the
        // later one is reported and left out. Symbols with no character do not clash.
        for (int k = 0; k < used && key != '\0'; ++k) {
            if (p->alphabet_key[k] == key) {
                problem_at(line, *at,
                           said(P::typed_twice, string_view(&key, 1), p->alphabet[k], s));
                return;
            }
        }
        p->alphabet_key[used] = key;
        p->alphabet[used++] = s;
    };
    for (int i = 1; i < line.words; ++i) {
        const Word& w = line.word[i];
        // Lets `add` report a clash at the word being read; for a member of a set that is the
        // set's name.
        at = &w;
        const Name* n = w.kind == Word::name ? find(w.at) : nullptr;
        if (n != nullptr && n->kind == Kind::set) {
            for (const Symbol* s = p->members + p->set_first[n->index]; *s != nullptr; ++s) {
                add(*s);
            }
        } else if (n == nullptr && w.kind == Word::name) {
            // Reported here rather than by symbol_named, because a set would have done as well as
            // a symbol.
            problem_at(line, w, said(P::unknown_symbol_or_set, w.at));
        } else if (const Symbol s = symbol_named(line, w)) {
            add(s);
        }
    }
    p->alphabet[used] = nullptr;
    p->alphabet_key[used] = '\0';
}

// Serves both the built-in input and the built-in stack. `into` must have room for capacity + 1
// entries, the last for the null; `twice` and `too_long` are the problems to report for the tape
// in hand.
void define_tape(const Scanned_line& line, bool& given, Symbol* into, int capacity, P twice,
                 P too_long) {
    if (given) {
        problem_at(line, line.word[0], said(twice));
        return;
    }
    // Set even if no symbol follows: a line with its keyword alone gives an empty tape, which
    // differs from no tape given.
    given = true;
    int used = 0;
    for (int i = 1; i < line.words; ++i) {
        // Tested before the word is looked up, so exactly `capacity` symbols pass and the problem
        // lands on the first word beyond them.
        if (used == capacity) {
            problem_at(line, line.word[i], said(too_long));
            break;
        }
        // A word that names no symbol has been reported by symbol_named and takes no slot.
        if (const Symbol s = symbol_named(line, line.word[i])) {
            into[used++] = s;
        }
    }
    into[used] = nullptr;
    // A comment that goes on with symbols, or where a symbol is typed #, was most likely
    // meant as one of them.
    if (line.comment != 0) {
        // `comment` is a column counted from 1, so used as an offset it points just past the sign.
        // In "input a # b" the sign is at column 9, and the part from offset 9 is " b".
        const Name* n = find(first_name(text::part(line.at, line.comment)));
        if (n != nullptr && n->kind == Kind::symbol) {
            problem_at(line, line.comment, said(P::comment_cuts, n->text));
            return;
        }
        for (int i = 0; i < p->symbols; ++i) {
            if (p->typed[i] == '#') {
                problem_at(line, line.comment, said(P::comment_cuts, p->vocabulary[i]));
                return;
            }
        }
    }
}

// -- Rules --

struct Rule_words {
    const Scanned_line& line;
    // The next word not yet read. The functions below move it past what they accept and leave it
    // on a word they did not expect, which is where the problem is reported.
    int at;
    string_view member; // the quantified rule's name for its member, or empty

    bool more() const { return at < line.words; }
    // Valid only while more() holds. The reference is into the line, so it stays good after `at`
    // moves on.
    const Word& word() const { return line.word[at]; }
    // False at the end of the line, so callers can ask for a keyword without checking first that a
    // word is left.
    bool next_is(string_view keyword) const { return more() && is(word(), keyword); }
    bool next_is(Word::Kind kind) const { return more() && word().kind == kind; }
};

// An operand: a symbol, the member, a register or (with `text_allowed`) a text.
bool operand(Rule_words& r, Operand& o, bool text_allowed = false) {
    // False means the rest of the rule cannot be read. True may still follow a reported problem,
    // with `o` left as it came; the error then keeps the program from running.
    if (text_allowed && r.next_is(Word::text)) {
        o.kind = Operand::fixed;
        // A text takes the place of a symbol, so whoever uses the operand need not tell the two
        // apart. Null here means it could not be kept, and the rule is given up.
        o.symbol = kept(inside(r.word()), r.line, r.word());
        scanner::latex_safe(r.line, r.word(), inside(r.word()), text::Latex_mode::math);
        ++r.at;
        return o.symbol != nullptr;
    }
    if (!r.next_is(Word::name)) {
        expected(r.line, r.at, text_allowed ? P::expected_operand_or_text : P::expected_operand);
        return false;
    }
    const Word& w = r.word();
    ++r.at;
    // The member's name comes before the table of names. It hides nothing there, since define_rule
    // refuses a member whose name is already declared.
    if (!r.member.empty() && w.at == r.member) {
        o.kind = Operand::member;
        return true;
    }
    const Name* n = find(w.at);
    if (n == nullptr) {
        problem_at(r.line, w, said(P::unknown_symbol_or_register, w.at));
        return true; // the rest of the rule can still be read
    }
    if (n->kind == Kind::symbol) {
        o.kind = Operand::fixed;
        o.symbol = n->symbol;
    } else if (n->kind == Kind::reg) {
        o.kind = Operand::reg;
        o.reg_index = static_cast<unsigned char>(n->index);
    } else {
        problem_at(r.line, w, said(P::not_a_symbol_or_register, w.at, kind_name(n->kind)));
    }
    return true;
}

// `nothing` or an operand.
bool operand_or_nothing(Rule_words& r, Operand& o) {
    // Reached only from register tests and settings. After IP, SP, push or pop the word `nothing`
    // goes to `operand` and is looked up like any other name.
    if (r.next_is("nothing")) {
        ++r.at;
        o.kind = Operand::nothing;
        return true;
    }
    return operand(r, o);
}

// Neither moves on nor reports, so that a caller can try another reading of the same word.
const Name* register_named(Rule_words& r) {
    const Name* n = r.next_is(Word::name) ? find(r.word().at) : nullptr;
    return n != nullptr && n->kind == Kind::reg ? n : nullptr;
}

// A name before `sign` that is not a register, where only a register may stand: said so.
bool not_a_register(const Rule_words& r, string_view sign) {
    // The sign after the name is what shows that a register was meant. With x undeclared, "x is a"
    // is reported as an unknown register; "x a" returns false and gets the caller's general
    // message.
    if (!r.next_is(Word::name) || r.at + 1 >= r.line.words || r.line.word[r.at + 1].at != sign) {
        return false;
    }
    const Name* n = find(r.word().at);
    problem_at(r.line, r.word(),
               n == nullptr ? said(P::unknown_register, r.word().at)
                            : said(P::not_a_register, r.word().at, kind_name(n->kind)));
    return true;
}

// Reads "IP a", "IP not a", "r is nothing" or "r is not a", and stops at the word after it, where
// define_rule looks for a comma or the arrow. It sets `negated` but does not clear it, so `c` must
// come in fresh.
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
            expected(r.line, r.at, P::expected_is);
            return false;
        }
        ++r.at;
        if (r.next_is("not")) {
            c.negated = true;
            ++r.at;
        }
        return operand_or_nothing(r, c.what);
    }
    // Must follow the register look-up: not_a_register takes it for granted that the name is not
    // one.
    if (not_a_register(r, "is")) {
        return false;
    }
    expected(r.line, r.at, P::expected_condition);
    return false;
}

// An undeclared state still returns true, with `index` unchanged, so that problems further along
// the rule are found too. Only a word that is not a name ends the reading.
bool state_named(Rule_words& r, short& index) {
    if (!r.next_is(Word::name)) {
        expected(r.line, r.at, P::expected_state);
        return false;
    }
    const Word& w = r.word();
    ++r.at;
    const Name* n = find(w.at);
    if (n == nullptr || n->kind != Kind::state) {
        problem_at(r.line, w,
                   n == nullptr ? said(P::unknown_state, w.at)
                                : said(P::not_a_state, w.at, kind_name(n->kind)));
        return true;
    }
    index = static_cast<short>(n->index);
    // Done while the rule is still being read, so a rule refused further on also counts as
    // reaching the state.
    reached_state[n->index] = true;
    return true;
}

// Up to two symbols to push.
bool pushed(Rule_words& r, Action& a) {
    if (!operand(r, a.push[0])) {
        return false;
    }
    // Counted one at a time, so that `pushed` tells how many entries of `push` hold an operand.
    a.pushed = 1;
    // Only a name can start a second symbol; a comma or the end of the line leaves one. In "push a
    // b c" the c is left unread, and define_rule reports that it expected a comma or the end.
    if (r.more() && r.word().kind == Word::name) {
        if (!operand(r, a.push[1])) {
            return false;
        }
        a.pushed = 2;
    }
    return true;
}

// IP and SP moves differ only in the two operations passed in; the word IP or SP is still to be
// stepped over.
bool head_move(Rule_words& r, Action& a, Action::Op left, Action::Op right) {
    ++r.at;
    if (r.next_is("left") || r.next_is("right")) {
        a.op = r.next_is("left") ? left : right;
        ++r.at;
        return true;
    }
    expected(r.line, r.at, P::expected_left_or_right);
    return false;
}

// Reads one action and stops at the word after it. Fields that an action does not use are not
// written, so `a` must come in emptied: a push relies on `popped` being nothing, a pop on `pushed`
// being 0.
bool read_action(Rule_words& r, Action& a) {
    if (r.next_is("IP")) {
        return head_move(r, a, Action::IP_left, Action::IP_right);
    }
    if (r.next_is("SP")) {
        return head_move(r, a, Action::SP_left, Action::SP_right);
    }
    if (r.next_is("push")) {
        ++r.at;
        // Push, pop and replace share one operation and differ in the operands filled: "push a"
        // pops nothing, "pop a" pushes nothing.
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
            expected(r.line, r.at, P::expected_by);
            return false;
        }
        ++r.at;
        if (r.next_is("nothing")) {
            ++r.at;
            // `pushed` is still 0, which makes "replace a by nothing" the same action as "pop a".
            return true;
        }
        return pushed(r, a);
    }
    if (r.next_is("output")) {
        ++r.at;
        a.op = Action::output;
        if (!r.next_is(Word::text)) {
            expected(r.line, r.at, P::expected_output_text);
            return false;
        }
        const string_view format = inside(r.word());
        const std::size_t hole = format.find("%s");
        // At most one place for the operand is allowed. The second search starts after the first
        // two characters found: in "%s%s" the hole is at 0 and the next is found at 2, so it is
        // refused.
        if (hole != string_view::npos && format.find("%s", hole + 2) != string_view::npos) {
            problem_at(r.line, r.word(), said(P::two_holes));
        } else {
            scanner::latex_safe(r.line, r.word(), format, text::Latex_mode::text, true);
        }
        a.format = kept(format, r.line, r.word());
        ++r.at;
        // The operand is optional: a comma or the end of the line closes the action without one.
        // Here alone a quoted text may stand for it.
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
            expected(r.line, r.at, P::expected_then);
            return false;
        }
        ++r.at;
        return state_named(r, a.back);
    }
    // Actions of a single word, which take no operand.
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
            expected(r.line, r.at, P::expected_equals);
            return false;
        }
        ++r.at;
        return operand_or_nothing(r, a.what);
    }
    if (not_a_register(r, "=")) {
        return false;
    }
    expected(r.line, r.at, P::expected_action);
    return false;
}

// Relies on the order of Action::Op: go_to and what follows it are the control actions. An
// operation that is not one must be added before go_to.
bool is_control(Action::Op op) { return op >= Action::go_to; }

// Whether a stack action changes the stack or its head whenever it is made and allowed:
// a head move, a push or a pop, or a replacement of one named symbol by another; an
// operand a register gives may be nothing, and a member the symbol it replaces.
bool always_changes_stack(const Action& a) {
    if (a.op == Action::SP_left || a.op == Action::SP_right) {
        return true;
    }
    // Operands certain to stand for a symbol whenever the rule applies.
    const auto known = [](const Operand& o) {
        return o.kind == Operand::fixed || o.kind == Operand::member;
    };
    // Popping what a register holds proves nothing, since it may hold nothing; the answer must be
    // false whenever there is doubt.
    if (a.op != Action::replace || (a.popped.kind != Operand::nothing && !known(a.popped))) {
        return false;
    }
    for (int i = 0; i < a.pushed; ++i) {
        if (!known(a.push[i])) {
            return false;
        }
    }
    // The counts alone decide here. A push of one has 1 against 0 popped, a pop 0 against 1, a
    // replacement by two 2 against 1: each differs, so the stack changes.
    if (a.popped.kind == Operand::nothing || a.pushed != 1) {
        return a.pushed != (a.popped.kind == Operand::nothing ? 0 : 1);
    }
    // One for one: only two named symbols can be compared before a run. "replace a by b" changes
    // the stack, "replace a by a" does not, and with a member on either side the two may turn out
    // equal.
    return a.popped.kind == Operand::fixed && a.push[0].kind == Operand::fixed &&
           a.popped.symbol != a.push[0].symbol;
}

bool is_stack_action(const Action& a) {
    return a.op == Action::SP_left || a.op == Action::SP_right || a.op == Action::replace;
}

// What --check sees of a rule without running it: a rule that breaks the step's
// discipline whenever it applies, whatever the configuration, is warned of at the
// action that breaks it.
void warn_of_broken_discipline(const Scanned_line& line, const Action* action, int actions,
                               const std::size_t* column) {
    int moves = 0;
    const Action* stack_action = nullptr;
    for (int i = 0; i < actions; ++i) {
        const Action& a = action[i];
        if (a.op == Action::IP_left || a.op == Action::IP_right) {
            // Equal to 2, not above it: a rule with three input moves is warned of once, at the
            // second.
            if (++moves == 2) {
                problem_at(line, column[i], said(P::two_input_moves), true);
            }
        } else if (is_stack_action(a)) {
            // Later stack actions are held against the first one only. "push a, SP left" is warned
            // of at SP; if the first replaces a register's value, there is no warning, since it
            // may change nothing.
            if (stack_action != nullptr && always_changes_stack(*stack_action)) {
                problem_at(line, column[i], said(P::two_stack_actions), true);
            }
            stack_action = stack_action == nullptr ? &a : stack_action;
        }
    }
    // With no register the user state never changes: such a step changes nothing.
    if (actions == 1 && action[0].op == Action::go_to && action[0].to == current_state &&
        p->registers == 0) {
        problem_at(line, column[0], said(P::go_to_itself), true);
    }
}

// Reads "for x in S:" if present, then the conditions or `always`, the arrow and the actions.
// Tests and actions are written just past the pools' counts, and the counts go up only at the very
// end, so a return on the way leaves the program as it was and the next rule takes the same slots.
void define_rule(const Scanned_line& line) {
    // Only -1 is reported. Under a refused state, -2, the rule is still read for its own problems
    // but not kept, as the state's line has been reported already.
    if (current_state == -1) {
        problem_at(line, line.word[0], said(P::outside_state));
        return;
    }
    // Stands in for a slot of the table when the rule will not be kept, so that it can be checked
    // all the same.
    static Rule scratch;
    const bool kept_rule = current_state >= 0 && p->rules < max_rules;
    if (current_state >= 0 && p->rules == max_rules) {
        problem_at(line, line.word[0], said(P::too_many_rules));
    }
    Rule& rule = kept_rule ? p->rule[p->rules] : scratch;
    // Each condition and action is emptied as it is read: a rule is large.
    rule = Rule{};
    rule.first_condition = p->conditions;
    rule.first_action = p->actions;
    rule.line = static_cast<int>(line.number);
    rule.column = static_cast<int>(line.word[0].column);
    rule.text = line.at;
    // Both pools have room for one full rule beyond their limit, so a rule can be written before
    // its total is checked. With 8192 conditions kept, the next rule may still write 8192 to 8199
    // of the 8200 slots.
    Condition* const condition = p->condition + p->conditions;
    Action* const action = p->action + p->actions;
    Rule_words r{line, 0, {}};
    if (r.next_is("for")) {
        ++r.at;
        if (!want_name(line, r.at, P::expected_member_name)) {
            return;
        }
        const Word& member = r.word();
        // The member may not share a declared name, or the same word in the rule could mean two
        // things.
        if (const Name* n = find(member.at)) {
            names::say_taken(line, member, *n, Kind::none);
            return;
        }
        ++r.at;
        if (!r.next_is("in")) {
            expected(line, r.at, P::expected_in);
            return;
        }
        ++r.at;
        const Name* set = r.next_is(Word::name) ? find(r.word().at) : nullptr;
        if (set == nullptr || set->kind != Kind::set) {
            if (r.more() && r.word().kind == Word::name) {
                problem_at(line, r.word(),
                           set == nullptr ? said(P::unknown_set, r.word().at)
                                          : said(P::not_a_set, r.word().at, kind_name(set->kind)));
            } else {
                expected(line, r.at, P::expected_set);
            }
            return;
        }
        rule.set = static_cast<short>(set->index + 1);
        ++r.at;
        if (!r.next_is(Word::colon)) {
            expected(line, r.at, P::expected_colon);
            return;
        }
        ++r.at;
        // Known from here on, so the conditions and the actions can both name the member.
        r.member = member.at;
    }
    // Leaves the count of conditions at 0.
    if (r.next_is("always")) {
        ++r.at;
    } else {
        for (;;) {
            // Tested before a slot is taken: eight conditions fit, and a ninth is refused before
            // it is read.
            if (rule.conditions == max_conditions) {
                // A comma that ends the line promises a condition no word holds.
                const Message message = said(P::too_many_conditions);
                if (r.more()) {
                    problem_at(line, r.word(), message);
                } else {
                    problem_at(line, line.at.size() + 1, message);
                }
                return;
            }
            // Reading the condition moves `at`, and the limit over all rules is reported where the
            // condition began.
            const int begins = r.at;
            condition[rule.conditions] = Condition{};
            if (!read_condition(r, condition[rule.conditions++])) {
                return;
            }
            // This rule's own count too: the rule that passes the limit is refused.
            if (kept_rule && p->conditions + rule.conditions > max_all_conditions) {
                problem_at(line, line.word[begins], said(P::too_many_all_conditions));
                return;
            }
            // A comma promises another condition; anything else leaves the loop and must be the
            // arrow.
            if (!r.next_is(Word::comma)) {
                break;
            }
            ++r.at;
        }
    }
    if (!r.next_is(Word::arrow)) {
        expected(line, r.at, P::expected_comma_or_arrow);
        return;
    }
    const Word& arrow = r.word();
    ++r.at;
    // Exactly one control action must stand in a rule, as its last; this count is 0 until it has
    // been read.
    int controls = 0;
    std::size_t action_column[max_actions] = {};
    for (;;) {
        if (!r.more()) {
            expected(line, r.at, P::expected_action);
            return;
        }
        const Word& first = r.word();
        if (rule.actions == max_actions) {
            problem_at(line, first, said(P::too_many_actions));
            return;
        }
        action_column[rule.actions] = first.column;
        Action& a = action[rule.actions++];
        // The slot may still hold an action from a rule that was refused.
        a = Action{};
        if (!read_action(r, a)) {
            return;
        }
        if (kept_rule && p->actions + rule.actions > max_all_actions) {
            problem_at(line, first, said(P::too_many_all_actions));
            return;
        }
        // Tested after the action is read, as its kind picks the message. In "go s, IP left" the
        // move is reported as coming after the control action; in "go s, OK" the OK is reported as
        // a second one.
        if (controls == 1) {
            problem_at(line, first,
                       is_control(a.op) ? said(P::second_control) : said(P::after_control));
            return;
        }
        controls += is_control(a.op) ? 1 : 0;
        if (!r.more()) {
            break;
        }
        if (!r.next_is(Word::comma)) {
            expected(line, r.at, P::expected_comma_or_end);
            return;
        }
        ++r.at;
    }
    if (controls == 0) {
        // On a cut line it may stand after the cut.
        if (!line.broken) {
            problem_at(line, arrow, said(P::no_control));
        }
        return;
    }
    // Only a rule read to its end is judged; on a cut line the actions may not be all of them.
    if (warn_of_discipline && !line.broken) {
        warn_of_broken_discipline(line, action, rule.actions, action_column);
    }
    // The one place where a rule becomes part of the program. With 10 conditions kept and 2 in
    // this rule, it filled slots 10 and 11, and the count goes to 12.
    if (kept_rule) {
        p->conditions += rule.conditions;
        p->actions += rule.actions;
        ++p->rules;
        // A count is enough, because a state's rules lie together from `first`, which second_pass
        // sets at the state's line.
        ++p->state[current_state].count;
    }
}

} // namespace

// Must run before the second pass of each file: the state of the reading is static and would
// otherwise carry over from the last file. The alphabet's line needs no reset, as it is used only
// once has_alphabet is set.
void start(Rule_file& program, bool checking) {
    p = &program;
    warn_of_discipline = checking;
    for (bool& r : reached_state) {
        r = false;
    }
    current_state = -1;
}

// Called with the lines in file order, which matters: a rule belongs to the last state line before
// it, and a set's place follows from the set before.
void second_pass(Scanned_line& line, Line_kind kind) {
    if (kind == Line_kind::automaton || kind == Line_kind::symbols ||
        kind == Line_kind::registers) {
        return;
    }
    if (kind == Line_kind::state) {
        // The first pass read the line: its name is all that is needed.
        const string_view first = first_name(line.at);
        // Steps over the five letters of the keyword, wherever it starts. In "  state q0" it
        // starts at 2, so the name is looked for from offset 7.
        const std::size_t after = static_cast<std::size_t>(first.data() - line.at.data()) + 5;
        const Name* n = find(first_name(text::part(line.at, after)));
        const bool here = n != nullptr && n->kind == Kind::state && n->line == line.number;
        // A line whose name was declared elsewhere, as when a state is given twice, gets -2, so
        // the rules under it do not join the first one's.
        current_state = here ? n->index : -2;
        if (here) {
            p->state[n->index].first = p->rules;
        }
        return;
    }
    split(line, kind != Line_kind::rule_or_other);
    // Nothing on the line to read, and word[0] below needs a word.
    if (line.words == 0) {
        return;
    }
    const Word& w = line.word[0];
    if (is(w, "set")) {
        define_set(line);
    } else if (is(w, "alphabet")) {
        note_alphabet(line);
    } else if (is(w, "input")) {
        define_tape(line, p->has_input, p->input, max_input, P::input_twice, P::input_too_long);
    } else if (is(w, "stack")) {
        define_tape(line, p->has_stack, p->stack, max_stack, P::stack_twice, P::stack_too_long);
    } else {
        // Whatever starts with none of the words above is judged as a rule, a misspelt keyword
        // included.
        define_rule(line);
    }
}

// To be called once the second pass is over. It overwrites the line passed in with the one noted
// earlier, so the caller's line must no longer be needed.
void read_alphabet(Scanned_line& line) {
    if (p->has_alphabet) {
        line.at = alphabet_line;
        line.number = alphabet_number;
        split(line, true);
        define_alphabet(line);
    }
}

// Has its full meaning only after the second pass, since a later rule may still reach the state.
bool reached(int index) { return reached_state[index]; }

} // namespace rule_files::rules

// The a^n b^n c^n automaton: one counter per a on the stack, walked down by the b's and up by the
// c's.
//
// A pushdown automaton can match the a's against the b's, but then its counters
// are gone when the c's come. This automaton keeps them: its stack head walks down
// the counters for the b's without popping them, and back up for the c's.
//
//   word_1     skip the begin marker
//   count_a_1  push a counter for every a; the last one becomes the top counter
//   count_b_1  one step down the counters for every b; after the last b the head is on Z_0
//   count_c_1  one step up for every c; after the last c the head is on the top counter
//
// anbncn.2sa beside it is the same automaton as a rule file, rule for rule.
#include "anbncn_rules.h"

using namespace stack_aut;

namespace anbncn_rules {

namespace {

// Every symbol is an array of its own, so no two can share an address.
const char a[] = "a", b[] = "b", c[] = "c";
const char counter[] = "A", top_counter[] = "T";

const Symbol Counter = counter;         // one a read
const Symbol Top_counter = top_counter; // the last a read: the head's way up ends here

void count_a_1();
void count_b_1();
void count_c_1();

} // namespace

const Symbol letters[] = {a, b, c, nullptr};
const Symbol word[] = {a, a, a, b, b, b, c, c, c, nullptr};
const char* const state_names[] = {"word_1", "count_a_1", "count_b_1", "count_c_1", nullptr};

void word_1() {
    if (IP_at(Begin_input) != 0) {
        IP_right();
        go_to(count_a_1);
        return;
    }
}

namespace {

void count_a_1() {
    // The first a and every further one: one more counter.
    if (IP_at(a) != 0) {
        IP_right();
        replace(nullptr, string1(Counter));
        go_to(count_a_1);
        return;
    }
    // The first b after the a's: the last counter becomes the top counter.
    if (IP_at(b) != 0 && SP_at(Counter) != 0) {
        replace(Counter, string1(Top_counter));
        go_to(count_b_1);
        return;
    }
    if (IP_at(End_input) != 0 && SP_at(Bottom_of_stack) != 0) {
        output("the word is empty", nullptr);
        go_to(KO);
        return;
    }
    if (IP_at(b) != 0 && SP_at(Bottom_of_stack) != 0) {
        output("b before any a", nullptr);
        go_to(KO);
        return;
    }
    if (IP_at(c) != 0 && SP_at(Bottom_of_stack) != 0) {
        output("c before any a", nullptr);
        go_to(KO);
        return;
    }
    if (IP_at(c) != 0) {
        output("c before any b", nullptr);
        go_to(KO);
        return;
    }
    if (IP_at(End_input) != 0) {
        output("no b and no c after the a's", nullptr);
        go_to(KO);
        return;
    }
}

void count_b_1() {
    // A b for a counter: one step down.
    if (IP_at(b) != 0 && SP_at(Bottom_of_stack) == 0) {
        IP_right();
        SP_left();
        go_to(count_b_1);
        return;
    }
    if (IP_at(b) != 0) {
        output("more b than a", nullptr);
        go_to(KO);
        return;
    }
    // The first c with every counter matched by a b.
    if (IP_at(c) != 0 && SP_at(Bottom_of_stack) != 0) {
        go_to(count_c_1);
        return;
    }
    if (IP_at(a) != 0) {
        output("a after b", nullptr);
        go_to(KO);
        return;
    }
    if (SP_at(Bottom_of_stack) == 0) {
        output("fewer b than a", nullptr);
        go_to(KO);
        return;
    }
    if (IP_at(End_input) != 0) {
        output("no c after the b's", nullptr);
        go_to(KO);
        return;
    }
}

void count_c_1() {
    // A c for a counter: one step up.
    if (IP_at(c) != 0 && SP_at(Top_counter) == 0) {
        IP_right();
        SP_right();
        go_to(count_c_1);
        return;
    }
    if (IP_at(c) != 0) {
        output("more c than a", nullptr);
        go_to(KO);
        return;
    }
    // The end of the word with the head back on the top counter.
    if (IP_at(End_input) != 0 && SP_at(Top_counter) != 0) {
        go_to(OK);
        return;
    }
    if (IP_at(End_input) != 0) {
        output("fewer c than a", nullptr);
        go_to(KO);
        return;
    }
    if (IP_at(a) != 0) {
        output("a after c", nullptr);
        go_to(KO);
        return;
    }
    if (IP_at(b) != 0) {
        output("b after c", nullptr);
        go_to(KO);
        return;
    }
}

} // namespace

namespace {
const State states[] = {word_1, count_a_1, count_b_1, count_c_1, nullptr};
} // namespace

// The automaton keeps everything it knows on its tapes: no user state.
const Rules rules{
    .name = "anbncn",
    .state = states,
    .state_names = state_names,
    .initial = word_1,
    .whole_configuration = true,
};

} // namespace anbncn_rules

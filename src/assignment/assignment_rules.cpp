// Assignment compiler: vocabulary, user state, state table and the 23 states.
// assignment.2sa beside it is the same automaton as a rule file, rule for rule.
#include "assignment_rules.h"

#include <cstring>

using namespace stack_aut;

namespace assignment_rules {

namespace {

// Every symbol is an array of its own, so no two can share an address.
const char A[] = "A", B[] = "B", C[] = "C", D[] = "D", E[] = "E", F[] = "F", G[] = "G";
const char H[] = "H", I[] = "I", J[] = "J", K[] = "K", L[] = "L", M[] = "M", N[] = "N";
const char O[] = "O", P[] = "P", Q[] = "Q", R[] = "R", S[] = "S", T[] = "T", U[] = "U";
const char V[] = "V", W[] = "W", X[] = "X", Y[] = "Y", Z[] = "Z";
const char r_0[] = "R_0", i_0[] = "I_0", b_0[] = "B_0";
const char semicolon[] = ";", becomes[] = ":=", z_1[] = "Z_1", z_2[] = "Z_2";
const char hash[] = "\\#", beta[] = "\\beta";

const Symbol Aux_marker = z_2;

} // namespace

const Symbol letters[] = {A, B, C, D, E, F, G, H, I, J, K, L, M,      N,
                          O, P, Q, R, S, T, U, V, W, X, Y, Z, nullptr};
const Symbol types[] = {r_0, i_0, b_0, nullptr};
const Symbol Semicolon = semicolon;
const Symbol Becomes = becomes;
const Symbol End_of_decls = z_1;
const Symbol Begin_idf_decl = hash;
const Symbol End_idf_decl = beta;

namespace {

// The type being carried from a declaration to its slot, or being converted.
Symbol type;
Symbol c_type;

bool IP_on_letter() {
    for (Symbol x = letters[0]; x != nullptr; x = _next_For(x, letters)) {
        if (IP_at(x) != 0) {
            return true;
        }
    }
    return false;
}

bool SP_on_letter() {
    for (Symbol x = letters[0]; x != nullptr; x = _next_For(x, letters)) {
        if (SP_at(x) != 0) {
            return true;
        }
    }
    return false;
}

// The type under the stack pointer, or null.
Symbol SP_on_type() {
    for (Symbol x = types[0]; x != nullptr; x = _next_For(x, types)) {
        if (SP_at(x) != 0) {
            return x;
        }
    }
    return nullptr;
}

void assignment_2();
void assignment_3();
void assignment_4();
void assignment_5();
void assignment_6();
void assignment_7();
void identifier_1();
void identifier_2();
void look_up_idf_1();
void look_up_idf_2();
void look_up_idf_3();
void look_up_idf_4();
void look_up_idf_5();
void look_up_idf_6();
void look_up_idf_7();
void look_up_idf_8();
void becomes_symbol_1();
void code_assignment_1();
void code_assignment_2();
void code_assignment_3();
void code_assignment_4();
void code_assignment_5();

// ---- Main line: one subroutine per phase ----------------------------------

void assignment_2() { call_sub(look_up_idf_1, assignment_3); }
void assignment_3() { call_sub(becomes_symbol_1, assignment_4); }
void assignment_4() { call_sub(identifier_1, assignment_5); }
void assignment_5() { call_sub(look_up_idf_1, assignment_6); }
void assignment_6() { call_sub(code_assignment_1, assignment_7); }
void assignment_7() { end_sub(); }

// ---- Recognising an identifier: a maximal run of letters ------------------

void identifier_1() {
    if (IP_on_letter()) {
        replace(nullptr, string1(Aux_marker));
        IP_right();
        go_to(identifier_2);
        return;
    }
    output("identifier missing", nullptr);
    go_to(KO);
}

void identifier_2() {
    if (IP_on_letter()) {
        IP_right();
        go_to(identifier_2);
        return;
    }
    SP_left();
    end_sub();
}

// ---- Looking an identifier up, comparing letters from the last one back ----

void look_up_idf_1() {
    if (SP_at(End_idf_decl) != 0) {
        SP_left();
        IP_left();
        go_to(look_up_idf_2);
        return;
    }
    if (SP_at(Bottom_of_stack) != 0) {
        output("undeclared identifier", nullptr);
        go_to(KO);
        return;
    }
    SP_left();
    go_to(look_up_idf_1);
}

void look_up_idf_2() {
    for (Symbol x = letters[0]; x != nullptr; x = _next_For(x, letters)) {
        if (SP_at(x) != 0 && IP_at(x) != 0) {
            SP_left();
            IP_left();
            go_to(look_up_idf_2);
            return;
        }
    }
    go_to(look_up_idf_3);
}

void look_up_idf_3() {
    if (IP_on_letter()) {
        go_to(look_up_idf_4);
        return;
    }
    // The input identifier is used up but the declared one is not: step back
    // onto its first letter, so that look_up_idf_5 finds its end again.
    if (SP_on_letter()) {
        IP_right();
        go_to(look_up_idf_4);
        return;
    }
    if (SP_at(Begin_idf_decl) != 0) {
        SP_left();
        go_to(look_up_idf_6);
    }
}

void look_up_idf_4() {
    if (SP_at(End_idf_decl) != 0) {
        SP_left();
        go_to(look_up_idf_5);
        return;
    }
    if (SP_at(Bottom_of_stack) != 0) {
        output("undeclared identifier", nullptr);
        go_to(KO);
        return;
    }
    SP_left();
    go_to(look_up_idf_4);
}

void look_up_idf_5() {
    if (IP_on_letter()) {
        IP_right();
        go_to(look_up_idf_5);
        return;
    }
    IP_left();
    go_to(look_up_idf_2);
}

void look_up_idf_6() {
    if (Symbol x = SP_on_type()) {
        type = x;
        go_to(look_up_idf_7);
    }
}

void look_up_idf_7() {
    if (SP_at(Aux_marker) != 0) {
        replace(Aux_marker, string1(type));
        type = nullptr;
        IP_right();
        go_to(look_up_idf_8);
        return;
    }
    SP_right();
    go_to(look_up_idf_7);
}

void look_up_idf_8() {
    if (IP_on_letter()) {
        IP_right();
        go_to(look_up_idf_8);
        return;
    }
    end_sub();
}

// ---- Checking ":=" --------------------------------------------------------

void becomes_symbol_1() {
    if (IP_at(Becomes) != 0) {
        replace(nullptr, string1(Becomes));
        IP_right();
        end_sub();
        return;
    }
    output("symbol %s missing", Becomes);
    go_to(KO);
}

// ---- Generating the code: target type, ":=", source type on top -----------

void code_assignment_1() {
    if (Symbol x = SP_on_type()) {
        output("LOAD %s", x);
        type = x;
        replace(x, nullptr);
        go_to(code_assignment_2);
    }
}

void code_assignment_2() {
    if (SP_at(Becomes) != 0) {
        replace(Becomes, nullptr);
        go_to(code_assignment_3);
    }
}

void code_assignment_3() {
    if (SP_at(type) != 0) {
        type = nullptr;
        go_to(code_assignment_4);
        return;
    }
    // An integer stored into a real is the one conversion there is.
    if (type == types[1] && SP_at(types[0]) != 0) {
        output("CALL %s", "FLOAT");
        type = nullptr;
        go_to(code_assignment_4);
        return;
    }
    output("no coercion for type %s", type);
    go_to(KO);
}

void code_assignment_4() {
    if (Symbol x = SP_on_type()) {
        output("STO %s", x);
        replace(x, nullptr);
        go_to(code_assignment_5);
    }
}

void code_assignment_5() { end_sub(); }

} // namespace

// Every symbol a statement or a declaration can be written with.
const Symbol vocabulary[] = {
    A, B, C, D, E, F, G, H, I,   J,   K,   L,         M,       N,   O,   P,    Q,    R,
    S, T, U, V, W, X, Y, Z, r_0, i_0, b_0, semicolon, becomes, z_1, z_2, hash, beta, nullptr};

// The built-in run: "; X Y := J K ;" with X Y real, J K integer and I K
// boolean, I K topmost.
const Symbol statement[] = {Semicolon, X, Y, Becomes, J, K, Semicolon, nullptr};
const Symbol declarations[] = {r_0,  hash, X,    Y, beta, i_0,  hash,         J,      K,
                               beta, b_0,  hash, I, K,    beta, End_of_decls, nullptr};

const char* const state_names[] = {
    "assignment_1",      "assignment_2",      "assignment_3",      "assignment_4",
    "assignment_5",      "assignment_6",      "assignment_7",      "identifier_1",
    "identifier_2",      "look_up_idf_1",     "look_up_idf_2",     "look_up_idf_3",
    "look_up_idf_4",     "look_up_idf_5",     "look_up_idf_6",     "look_up_idf_7",
    "look_up_idf_8",     "becomes_symbol_1",  "code_assignment_1", "code_assignment_2",
    "code_assignment_3", "code_assignment_4", "code_assignment_5", nullptr,
};

void assignment_1() {
    IP_right();
    call_sub(identifier_1, assignment_2);
}

void load_input() {
    for (const Symbol* s = statement; *s != nullptr; ++s) {
        add_to_input(*s);
    }
}

void load_stack() {
    for (const Symbol* s = declarations; *s != nullptr; ++s) {
        add_to_stack(*s);
    }
}

namespace {

const State states[] = {
    assignment_1,      assignment_2,      assignment_3,      assignment_4,      assignment_5,
    assignment_6,      assignment_7,      identifier_1,      identifier_2,      look_up_idf_1,
    look_up_idf_2,     look_up_idf_3,     look_up_idf_4,     look_up_idf_5,     look_up_idf_6,
    look_up_idf_7,     look_up_idf_8,     becomes_symbol_1,  code_assignment_1, code_assignment_2,
    code_assignment_3, code_assignment_4, code_assignment_5, nullptr,
};

void reset(const void*) { type = c_type = nullptr; }

int user_state_has_changed() {
    const int changed = type != c_type ? 1 : 0;
    c_type = type;
    return changed;
}

const char* user_state() { return type != nullptr ? type : ""; }

// The type and the copy the change test keeps: all there is of the user state.
std::size_t user_state_bytes(char* into, std::size_t room) {
    const Symbol both[] = {type, c_type};
    if (room < sizeof both) {
        return 0;
    }
    std::memcpy(into, both, sizeof both);
    return sizeof both;
}

} // namespace

const Rules rules{
    .name = "assignment",
    .state = states,
    .state_names = state_names,
    .initial = assignment_1,
    .reset = reset,
    .user_state_has_changed = user_state_has_changed,
    .user_state = user_state,
    .whole_configuration = true,
    .user_state_bytes = user_state_bytes,
};

void load(const void*) {
    init_stack_automaton();
    load_input();
    load_stack();
}

} // namespace assignment_rules

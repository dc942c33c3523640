// Rule files: the interpreter, each rule's tests and actions made the engine calls they name.
#include "interpreter.h"

#include <array>
#include <cstring>
#include <utility>

namespace rule_files {

namespace {

using namespace stack_aut;

const Rule_file* current;

// The registers, and their values as the last row showed them.
Symbol value[max_registers];
Symbol shown[max_registers];

Symbol value_of(const Operand& o, Symbol member) {
    switch (o.kind) {
    case Operand::fixed:
        return o.symbol;
    case Operand::member:
        return member;
    case Operand::reg:
        return value[o.reg_index];
    case Operand::nothing:
        break;
    }
    return nullptr;
}

// Left to right, the first false test ends it, as && does.
bool holds(const Rule& rule, Symbol member) {
    for (int i = 0; i < rule.conditions; ++i) {
        const Condition& c = current->condition[rule.first_condition + i];
        const Symbol s = value_of(c.what, member);
        bool yes = false;
        switch (c.test) {
        case Condition::IP:
            yes = IP_at(s) != 0;
            break;
        case Condition::SP:
            yes = SP_at(s) != 0;
            break;
        case Condition::reg:
            yes = value[c.reg_index] == s;
            break;
        }
        if (yes == c.negated) {
            return false;
        }
    }
    return true;
}

void act(const Rule& rule, Symbol member) {
    for (int i = 0; i < rule.actions; ++i) {
        const Action& a = current->action[rule.first_action + i];
        switch (a.op) {
        case Action::IP_left:
            IP_left();
            break;
        case Action::IP_right:
            IP_right();
            break;
        case Action::SP_left:
            SP_left();
            break;
        case Action::SP_right:
            SP_right();
            break;
        case Action::replace: {
            const Symbol popped = value_of(a.popped, member);
            const Symbol* seq =
                a.pushed == 0   ? nullptr
                : a.pushed == 1 ? string1(value_of(a.push[0], member))
                                : string2(value_of(a.push[0], member), value_of(a.push[1], member));
            replace(popped, seq);
            break;
        }
        case Action::output:
            output(a.format, value_of(a.what, member));
            break;
        case Action::set:
            value[a.reg_index] = value_of(a.what, member);
            break;
        case Action::go_to:
            go_to(current->state_table[a.to]);
            break;
        case Action::call_sub:
            call_sub(current->state_table[a.to], current->state_table[a.back]);
            break;
        case Action::end_sub:
            end_sub();
            break;
        case Action::ok:
            go_to(OK);
            break;
        case Action::ko:
            go_to(KO);
            break;
        }
    }
}

// A state's rules in order; a quantified one walks its set as a C++ for loop over
// _next_For does, and the first rule that holds is the only one to act. A program's
// sets stay as they are while it runs, so each call goes on from the one before.
void run_state(int index) {
    const State_rules& s = current->state[index];
    for (int r = s.first; r < s.first + s.count; ++r) {
        const Rule& rule = current->rule[r];
        if (rule.set == 0) {
            if (holds(rule, nullptr)) {
                rule_applies(r + 1);
                return act(rule, nullptr);
            }
            continue;
        }
        const Symbol* set = current->members + current->set_first[rule.set - 1];
        for (Symbol x = set[0]; x != nullptr; x = _next_For(x, set)) {
            if (holds(rule, x)) {
                rule_applies(r + 1);
                return act(rule, x);
            }
        }
    }
}

// A state is a plain function, so each index has one of its own.
template <int i>
void state_function() {
    run_state(i);
}

template <int... i>
constexpr std::array<State, sizeof...(i)> functions(std::integer_sequence<int, i...>) {
    return {&state_function<i>...};
}

constexpr std::array<State, max_states> state_functions =
    functions(std::make_integer_sequence<int, max_states>{});

// A run of a program interprets it, whichever ran last.
void reset(const void* self) {
    current = static_cast<const Rule_file*>(self);
    for (int i = 0; i < max_registers; ++i) {
        value[i] = shown[i] = nullptr;
    }
}

int user_state_has_changed() {
    int changed = 0;
    for (int i = 0; i < current->registers; ++i) {
        changed |= value[i] != shown[i] ? 1 : 0;
        shown[i] = value[i];
    }
    return changed;
}

// The registers that hold a symbol, blank-separated.
char user_text[max_registers * (max_name_bytes + 1)];

const char* user_state() {
    std::size_t at = 0;
    for (int i = 0; i < current->registers; ++i) {
        if (value[i] == nullptr) {
            continue;
        }
        if (at != 0) {
            user_text[at++] = ' ';
        }
        const std::size_t n = std::strlen(value[i]);
        std::memcpy(user_text + at, value[i], n);
        at += n;
    }
    user_text[at] = '\0';
    return user_text;
}

// The registers and the copies the change test keeps: all there is of the user state.
std::size_t user_state_bytes(char* into, std::size_t room) {
    const std::size_t size = static_cast<std::size_t>(current->registers) * sizeof *value;
    if (room < 2 * size) {
        return 0;
    }
    std::memcpy(into, value, size);
    std::memcpy(into + size, shown, size);
    return 2 * size;
}

// Rule number `rule` counts the file's rules from 1, in the order written.
Rule_source rule_source(const void* self, int rule) {
    const auto* file = static_cast<const Rule_file*>(self);
    if (rule < 1 || rule > file->rules) {
        return {};
    }
    const Rule& r = file->rule[rule - 1];
    return {r.line, r.column, r.text};
}

} // namespace

void prepare(Rule_file& program) {
    for (int i = 0; i < program.states; ++i) {
        program.state_table[i] = state_functions[static_cast<std::size_t>(i)];
        program.state_names[i] = program.state[i].name;
    }
    program.state_table[program.states] = nullptr;
    program.state_names[program.states] = nullptr;
    program.as_rules = Rules{
        .name = program.name,
        .state = program.state_table,
        .state_names = program.state_names,
        .initial = program.state_table[0],
        .self = &program,
        .reset = reset,
        .user_state_has_changed = program.registers > 0 ? user_state_has_changed : nullptr,
        .user_state = program.registers > 0 ? user_state : nullptr,
        .rule_source = rule_source,
        .whole_configuration = true,
        .user_state_bytes = program.registers > 0 ? user_state_bytes : nullptr,
    };
}

void select(const Rule_file& program) { current = &program; }

const Rule_file* file_of(const stack_aut::Rules& rules) {
    return rules.reset == reset ? static_cast<const Rule_file*>(rules.self) : nullptr;
}

} // namespace rule_files

// Run errors: what each refusal asks of the rule, in the terms of a rule file, at the rule's line.
#include "run_errors.h"

#include "problems.h"
#include "text.h"

#include <string_view>

namespace rule_files {

namespace {

using stack_aut::End;
using stack_aut::Refused;
using std::string_view;

using Said = text::Text<512>;

// A symbol as the file writes it: the markers by their names, the others by their texts.
string_view named(Symbol s) {
    // The markers are found by comparing `s` itself, before its text is looked at. `s` must not be
    // null here: the last branch builds a string_view from it, which reads up to the terminating
    // zero.
    return s == stack_aut::Begin_input       ? "Begin_input"
           : s == stack_aut::End_input       ? "End_input"
           : s == stack_aut::Bottom_of_stack ? "Bottom_of_stack"
                                             : string_view(s);
}

// What the refused action needs, and what the configuration held instead; false for a
// refusal of the loading, which no rule of the file made.
bool say_why(Said& why, const End& end, string_view state) {
    // A head may stand where there is no symbol; the null then becomes the word "nothing" and does
    // not reach `named`.
    const auto symbol = [](Symbol s) { return s != nullptr ? named(s) : "nothing"; };
    // There is no default, so a compiler that warns of unhandled enumerators points here when a
    // refusal is added. The cases that return true have written a full clause to `why`.
    switch (end.refused) {
    case Refused::pop_of_other_symbol:
        // With operand A and B under the stack head this reads "pop A needs A on top of the stack,
        // and here it is B".
        why << "pop " << named(end.operand) << " needs " << named(end.operand)
            << " on top of the stack, and here it is " << symbol(end.under_stack);
        return true;
    case Refused::replace_below_top:
        why << "pop and push need the stack head on the top of the stack, and it is "
            << static_cast<std::size_t>(end.above_stack_head) << " below the top";
        return true;
    case Refused::replace_of_bottom:
        why << "Bottom_of_stack can only be replaced by symbols that begin with it";
        return true;
    case Refused::push_past_capacity:
        why << "push needs room on the stack, and it holds "
            << static_cast<std::size_t>(stack_aut::stack_capacity) << " symbols";
        return true;
    case Refused::stack_head_on_bottom:
        why << "SP left needs a symbol below the stack head, and it is on Bottom_of_stack";
        return true;
    case Refused::stack_head_on_top:
        why << "SP right needs a symbol above the stack head, and it is on the top";
        return true;
    case Refused::input_head_before_start:
        why << "IP left needs a symbol before the input head, and it is on the first";
        return true;
    case Refused::input_head_past_end:
        why << "IP right needs a symbol after the input head, and it is past End_input";
        return true;
    case Refused::input_read_past_end:
        why << "the input head is past End_input, where there is nothing to read";
        return true;
    case Refused::second_input_move:
        why << "a step moves the input head once, and this rule moves it twice";
        return true;
    case Refused::second_stack_action:
        why << "a step makes one stack action, and this rule makes two";
        return true;
    case Refused::second_control_change:
        why << "a step changes the state once, and this rule changes it twice";
        return true;
    case Refused::call_too_deep:
        why << "a state called as a subroutine cannot call another";
        return true;
    case Refused::no_rule:
        // `end.rule` tells two endings apart: a number other than 0 is a rule that was chosen but
        // left the configuration as it was, 0 means that no rule could be chosen.
        if (end.rule != 0) {
            why << "the rule applies but changes nothing, so the run cannot go on (a go to "
                   "the state it is in is no change)";
        } else {
            why << "no rule of state " << state << " applies";
        }
        return true;
    case Refused::stack_read_below_bottom:
        why << "SP needs a stack to read, and there is none";
        return true;
    // Nothing is written to `why` for these, and the false makes `locate` fail, so neither public
    // function prints anything.
    case Refused::nothing:
    case Refused::not_initialized:
    case Refused::loading_closed:
    case Refused::input_full:
    case Refused::stack_full:
        return false;
    }
    // Reached just for a value outside the enumerators, which is treated like a refusal of the
    // loading.
    return false;
}

// Where a refusal met the run and why, in the file's words.
struct Located {
    // Without initial values: `locate` may return false before it sets them, so they may be read
    // after it has returned true and not otherwise.
    std::size_t line, column;
    string_view text; // the rule's line, or the state's
    Said head, why;
};

// Fills `at` from the numbers in `end`. `at` must be new, since `head` and `why` are appended to.
bool locate(Located& at, const Rule_file& file, const End& end) {
    // States count from 1, so state 3 is `file.state[2]`. This test must precede that indexing: a
    // state of 0 or past `file.states` has no entry.
    if (end.refused == Refused::nothing || end.state < 1 || end.state > file.states) {
        return false;
    }
    const State_rules& state = file.state[end.state - 1];
    // Rules count from 1 too. With 0 or a number out of range, the line, column and text below all
    // come from the state instead, so the three stay consistent.
    const bool at_rule = end.rule >= 1 && end.rule <= file.rules;
    at.line = static_cast<std::size_t>(at_rule ? file.rule[end.rule - 1].line : state.line);
    at.column = static_cast<std::size_t>(at_rule ? file.rule[end.rule - 1].column : state.column);
    at.text = at_rule ? file.rule[end.rule - 1].text : state.text;
    at.head << "error at row " << static_cast<std::size_t>(end.steps) << " in state " << state.name;
    // Lines count from 1, so a line of 0 is no place to point at. `why` is then left empty, as
    // `say_why` is not called.
    return at.line != 0 && say_why(at.why, end, state.name);
}

} // namespace

void locate_in(text::Text<2048>& detail, const char* path, const Rule_file& file, const End& end) {
    Located at;
    // When there is no place to name, `detail` stays as the caller passed it, without even the
    // separator.
    if (locate(at, file, end)) {
        detail << "; " << path << ":" << at.line << ":" << at.column << ": " << at.head.text()
               << ": " << at.why.text();
    }
}

void explain(std::FILE* to, const char* path, const Rule_file& file, const End& end) {
    Located located;
    if (!locate(located, file, end)) {
        return;
    }
    // Comes before both calls of `say`, which are given neither the path nor the stream.
    problems::start(path, to);
    const std::size_t number = located.line;
    const std::size_t at = located.column;
    problems::say(number, at, located.text, located.head.text(), located.why.text());
    Said heads;
    // Both symbols come from `end`, the configuration at the refusal, and either may be null. They
    // are tested here because `named` needs a symbol.
    heads << "the input head is on "
          << (end.under_input != nullptr ? named(end.under_input) : "nothing (past End_input)")
          << ", the stack head on "
          << (end.under_stack != nullptr ? named(end.under_stack) : string_view("nothing"));
    // The note has the same place as the error but an empty line text, as the rule's line was
    // already passed with the error.
    problems::say(number, at, {}, "note", heads.text());
}

} // namespace rule_files

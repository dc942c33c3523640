// Step records: a run's rows as the viewer reads them, each only what changed since the row before.
#pragma once

#include "runs.h"

#include <cstddef>

namespace step_records {

/*
 * The records of a run, in order:
 *
 *   {tape:[SYMBOL...],cutBefore:BOOL,cutAfter:BOOL}  the input tape, before row 0's record;
 *                                cutBefore/cutAfter: "... " at that end, no marker there
 *   {c:..,u:..,s:[..],h:..,i:..,o:..}  one for each row, its fields in this order, each only
 *                                when it is present:
 *     c  the control column as its row writes it, "7,20", "7,KO", "" after the main level
 *        was left: in row 0, and whenever the control stack changed
 *     u  the user state's text: in row 0, and whenever it changed
 *     s  [FROM,REMOVED,SYMBOL...]: the stack as a splice of the row before's (row 0's, of
 *        an empty stack): from slot FROM, bottom first, REMOVED symbols give way to the
 *        SYMBOLs; whenever the stack changed
 *     h  the stack head SP: in row 0, and whenever it moved
 *     i  the input head IP: in row 0, and whenever it moved
 *     o  the step's output as its row shows it: whenever the step has one that is not empty
 *     r  the rule that made the step, the number rule_applies gave: whenever one was named
 *   {ko:OUTPUT}                  after the last row's, when KO ended the run: its error row
 *
 * Every SYMBOL and text is a string literal that may stand in a script element (js_text).
 * A record of a row with nothing changed is {}.
 */

// How the records are written: a script's object literals, keys bare and each record
// followed by a comma and a newline (the trace page's data); or JSON, keys quoted and
// each record after a newline, the records separated by commas (the playground's).
enum class Notation { script, json };

using Put = void (*)(const char* bytes, std::size_t length);

// Writes by `put` the records of every run it observes, one after another, each run's
// from row 0 on with nothing of the run before; a step's records in one piece, unless a
// text in them is longer than 4 KiB. What they need of the row before is kept in static
// storage, as the engine runs one run at a time.
class Writer final : public stack_aut::Observer {
  public:
    constexpr Writer(Put put, Notation notation) : put_(put), notation_(notation) {}
    void step(const stack_aut::Step& step) override;
    void end(const stack_aut::End& end) override;

  private:
    Put put_;
    Notation notation_;
};

// Writes by `put` the rules a program names, [{line:N,text:TEXT}...] with rule r at
// r - 1 (rule_source), or [] where it names none.
void write_rules(const stack_aut::Rules& rules, Put put, Notation notation);

} // namespace step_records

// Steps: inside a run's process, its rows turned into what each step changed, as they are written.
#pragma once

#include "stack_aut.h"

namespace steps {

// Replaces this process's standard output, before the run writes any row, by a stream
// that reads the rows written to it and writes to descriptor 1 what each step changed:
// one JavaScript object literal and a comma per line. The stream fails as a write to
// descriptor 1 fails, with its errno. Returns false when no stream could be had.
//
//   {tape:[SYMBOL...],cutBefore:BOOL,cutAfter:BOOL}   from the first row
//   {c:CONTROL,u:USER,s:[FROM,REMOVED,SYMBOL...],h:HEAD,i:INPUT_HEAD,o:OUTPUT}
//                                   a row: only what differs from the row before,
//                                   and everything in the first; o only when set
//   {ko:MESSAGE}                    the error row of KO
//   {x:TEXT}                        a line that does not read as a row
bool install(const stack_aut::Symbol* vocabulary);

} // namespace steps

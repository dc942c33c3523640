// Write limits: a write beyond the file size limit said as a write error, not a death.
#pragma once

namespace stack_aut {

// Makes a write beyond the file size limit (`ulimit -f`) fail with EFBIG instead of ending
// the process by SIGXFSZ, so that the tool says "write error" and ends with its status.
void write_past_limits_as_errors();

} // namespace stack_aut

// Write limits: the file size signal ignored, so that the write itself fails.
#include "write_limits.h"

#include <csignal>

namespace stack_aut {

void write_past_limits_as_errors() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace stack_aut

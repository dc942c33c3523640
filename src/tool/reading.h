// Reading: the exit status a tool ends with when a rule file it reads cannot be used.
#pragma once

#include "reader.h"
#include "trace_tool.h"

namespace trace_driver {

// 0 for a file read whole; 66 for one that cannot be read, 65 for one with problems.
constexpr int exit_status(rule_files::Reading reading) {
    switch (reading) {
    case rule_files::Reading::unreadable:
        return exit_no_input;
    case rule_files::Reading::problems:
        return exit_data;
    case rule_files::Reading::ok:
        break;
    }
    return 0;
}

} // namespace trace_driver

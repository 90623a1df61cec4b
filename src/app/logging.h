// The process's diagnostic log: off unless the command line carries "-log=LEVEL".
//
// With a level, the default spdlog logger writes to a daily file <program>_YYYY-MM-DD.log
// in the program's data folder (beside the executable when that folder is writable, else
// $XDG_STATE_HOME/plexor/, see DataFolder), appending, switching files at local
// midnight, flushing every message of level info or above at once, with the library's
// default line layout.
// Without one (or with an unknown value) the default logger is the "null" logger and
// nothing is written.
#pragma once

#include <string>
#include <vector>

#include <spdlog/common.h>

namespace app {

// Reads the process's own arguments and executable path and sets up the default logger
// as described above. Call once at start-up, before other threads exist.
void SetupLogging();

// The same with the arguments (without the program name) and the executable path given.
// Returns the level chosen. If the day's file cannot be opened, the reason goes to
// stderr and logging stays off (the "null" logger remains the default).
spdlog::level::level_enum SetupLogging(const std::vector<std::string>& args,
                                       const std::string& executable_path);

// The level asked for by `args`: the first argument that, trimmed of white space, starts
// with "-log=" in any letter case carries the value; the value must equal one of
// "trace", "debug", "info", "warning", "error", "critical", "off" exactly, else "off".
spdlog::level::level_enum LogLevelFromArguments(const std::vector<std::string>& args);

// The process's arguments after the program name, from /proc/self/cmdline.
std::vector<std::string> ProcessArguments();

}  // namespace app

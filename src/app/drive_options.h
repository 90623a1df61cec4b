// The window program's drive table from its command line ("--drive X=DIR", repeatable,
// or "--drive=X=DIR") or the PLEXOR_DRIVES variable ("X=DIR;Y=DIR"), with the reason
// for a refusal in Chinese, for the person who started the program.
#pragma once

#include <string>
#include <vector>

namespace app {

// Sets up the drive table (platform::ConfigureDrives) from `args` (the arguments after
// the program name; options other than --drive are left alone), else from `env_value`
// (may be null), else from the system. False, with the table unchanged and `message` set
// (UTF-8, quoting the bad value and where it came from), when a value is malformed.
bool ConfigureDrivesFromArguments(const std::vector<std::string>& args, const char* env_value,
                                  std::string& message);

// The window program's usage, for a command line it does not take.
extern const char* const kUsage;

// True when every argument in `args` is one the window program takes: --drive (with its
// value), -log=LEVEL, --version, and Qt's own options (-platform NAME and the like). False
// for --help and anything else: the caller prints kUsage and ends with exit code 2 before
// any window (or display) is needed. `unknown` gets the first argument not taken.
bool ArgumentsAccepted(const std::vector<std::string>& args, std::string& unknown);

}  // namespace app

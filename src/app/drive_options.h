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

}  // namespace app

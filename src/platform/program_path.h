// Where the running program lives.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running executable (/proc/self/exe, GetModuleFileNameW); empty when
// it cannot be read.
std::string ExecutablePath();

// True when this user may create files in the host folder `folder`.
bool FolderWritable(const std::string& folder);

// The user's own folder for the state of programs, without a trailing separator:
// $XDG_STATE_HOME, else $HOME/.local/state on Linux (a variable that is not absolute does
// not count); %LOCALAPPDATA% on Windows. Empty when there is none.
std::string UserStateFolder();

// The user's own folder for the settings of programs, without a trailing separator:
// $XDG_CONFIG_HOME, else $HOME/.config on Linux (a variable that is not absolute does not
// count); %APPDATA% on Windows. Empty when there is none.
std::string UserConfigFolder();

}  // namespace platform

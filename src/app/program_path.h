// Where the running program lives, and the names derived from its file.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Absolute path of the running executable; empty when it cannot be read.
std::string ExecutablePath();
// The folder part of `path` with its trailing separator; empty when `path` has no folder part.
std::string FolderOf(std::string_view path);
// The file name of `path` without its extension ("/opt/x/plexor" -> "plexor",
// "/opt/x/tool.bin" -> "tool"); "Crash" when `path` has no folder part.
std::string ProgramNameOf(std::string_view path);
// The folder where the program keeps its day logs and crash dumps, with a trailing '/':
// the executable's own folder when this user may write there (a copy run from its own
// folder), else $XDG_STATE_HOME/plexor/ ($HOME/.local/state/plexor/ when the variable is
// unset or not absolute; %LOCALAPPDATA%\plexor\ on Windows), created with its parents
// when missing. Empty when neither can
// be had. Not async-signal-safe: compute it at start-up.
std::string DataFolder(std::string_view executable_path);
// `path` with the extension of its file name replaced by (or, without one, extended by)
// `extension`; dots in folder names are not extensions.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

}  // namespace app

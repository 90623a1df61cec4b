// The version of a program file of the project (platform/file_version.h reads it), for the
// window program's names of crash dumps and its --version.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_version.h"

namespace app {

using platform::kVersionNoteOwner;
using platform::kVersionNoteType;

// The version of the file at `path` as "a.b.c.d"; "0.0.0.0" when the file cannot be read, is
// not a program of this system's format (on Linux a 64-bit little-endian ELF file) or
// carries no version. A relative `path` is taken relative to the executable's folder.
std::string GetFileVersionText(std::string_view path);

}  // namespace app

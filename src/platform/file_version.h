// The file version every program of the project carries: on Linux in an ELF note, on
// Windows in the VERSIONINFO resource. One reader per system: posix/file_version.cpp,
// win32/file_version.cpp.
//
// The note (section .note.plexor.version, owner "Plexor", type kVersionNoteType) holds
// four 32-bit little-endian numbers: major, minor, build, revision. cmake/
// PlexorVersionNote.cmake adds it to a target; cmake/PlexorVersionResource.cmake the
// resource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr std::string_view kVersionNoteOwner = "Plexor";

// The version of the program file at the absolute `path` as "a.b.c.d"; "0.0.0.0" when the
// file cannot be read, is not a program of this system's format or carries no version.
std::string FileVersionText(const std::string& path);

// The running program's own version, read from its file the same way.
std::string OwnVersionText();

}  // namespace platform

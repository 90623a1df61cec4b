// The program's file version, kept in every executable of the project: on Linux in an ELF
// note (version_posix.cpp), on Windows in the VERSIONINFO resource (version_win32.cpp).
//
// The note (section .note.plexor.version, owner "Plexor", type kVersionNoteType) holds
// four 32-bit little-endian numbers: major, minor, build, revision. cmake/
// PlexorVersionNote.cmake adds it to a target; cmake/PlexorVersionResource.cmake the
// resource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr std::string_view kVersionNoteOwner = "Plexor";

// The version of the file at `path` as "a.b.c.d"; "0.0.0.0" when the file cannot be
// read, is not a 64-bit little-endian ELF file (a Windows program) or carries no version. A relative
// `path` is taken relative to the executable's folder.
std::string GetFileVersionText(std::string_view path);

}  // namespace app

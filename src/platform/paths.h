// Windows path rules on the engine's UTF-16 paths ("X:\dir\file").
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// `base` joined with `more`: one backslash between them unless `base` is empty or already
// ends with a separator. A leading separator of `more` is not doubled.
std::u16string PathJoin(std::u16string_view base, std::u16string_view more);

// Every '/' turned into '\'.
std::u16string ToBackslash(std::u16string_view path);

// True for a drive root: a letter, a colon and one separator ("D:\"), nothing else.
bool IsDriveRoot(std::u16string_view path);

// The drive letter of "X:..." upper-cased, or 0 when the path has none.
char16_t DriveLetterOf(std::u16string_view path);

// The last element of a path (after the last separator); the whole text when it has none.
std::u16string LastElement(std::u16string_view path);

// The path without its last element and the separator before it ("D:\G\Hero" -> "D:\G";
// "D:\G" -> "D:\"; "D:\" -> "D:\").
std::u16string ParentPath(std::u16string_view path);

// The element up to, not including, its last '.' (the whole element when it has none).
std::u16string Stem(std::u16string_view element);

// `path` with its extension replaced by `ext` (a leading '.' is added when missing).
std::u16string ReplaceExtension(std::u16string_view path, std::u16string_view ext);

// Equality that ignores ASCII letter case and treats '/' as '\'.
bool PathEqualsNoCase(std::u16string_view a, std::u16string_view b);

// True when `relative` is safe to join below a folder: not empty, not absolute, no drive
// or colon, no NUL, no empty, "." or ".." element, at most 259 units.
bool IsSafeRelativePath(std::u16string_view relative);

}  // namespace platform

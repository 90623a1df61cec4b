// Removal and links, shared by the Win32 files and entries.
#pragma once

#include "platform/win32/win.h"

namespace platform {
// Removes a file or a link (never its target; a link to a folder is removed as a folder
// entry), a read-only file too, as on Linux. `attributes` are the entry's own. 0 or the
// Windows code.
uint32_t DeleteHostFile(const std::wstring& path, DWORD attributes);

// True when the entry at `path`, whose own attributes (not followed) are `attributes`, is a
// link: a reparse point whose tag is a name surrogate (zarquin/reparse_point.h). Any other
// reparse point (a deduplicated file, a cloud placeholder) is the file or folder it looks
// like. The tag is read only for a reparse point; one that cannot be read counts as a link.
bool IsLinkAt(const std::wstring& path, DWORD attributes);
// The same for an entry open as `h` (opened without following a link), from the
// attributes read through it.
bool IsLinkHandle(HANDLE h, DWORD attributes);
}  // namespace platform

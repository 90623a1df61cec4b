// Removal shared by the Win32 files and entries.
#pragma once

#include "platform/win32/win.h"

namespace platform {
// Removes a file or a link (never its target; a link to a folder is removed as a folder
// entry), a read-only file too, as on Linux. `attributes` are the entry's own. 0 or the
// Windows code.
uint32_t DeleteHostFile(const std::wstring& path, DWORD attributes);
}  // namespace platform

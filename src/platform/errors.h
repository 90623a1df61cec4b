// Windows error codes over POSIX: one errno translation table, the calling thread's last
// error, and the project's own texts for the codes.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace platform {

// The Windows code for an errno value. Unknown values map to ERROR_IO_DEVICE, never to 0.
WinError ErrorFromErrno(int err);

// The calling thread's last error, as Windows keeps it per thread.
WinError GetLastError();
void SetLastError(WinError code);
// SetLastError(ErrorFromErrno(errno)) and returns that code. Reads errno first.
WinError SetLastErrorFromErrno();

}  // namespace platform

// The text of an error code, ending in "\r\n"; for a code it has no text of its own,
// "未知错误(代码 N)。" with the number: never empty.
std::u16string ErrorText(WinError code);

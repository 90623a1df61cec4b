// Windows file times and their POSIX counterparts.
#pragma once

#include <ctime>

#include "platform/win_types.h"

// The file time of `seconds` since 1970-01-01 00:00:00 UTC, as breaking it down to UTC
// year, month, day, hour, minute and second and building it again gives it. False outside the range that the
// breakdown accepts (before 1601 or past year 30827).
bool TimeToFileTime(int64_t seconds, FileTime& out);

namespace platform {
FileTime FileTimeFromTimespec(const timespec& ts);
timespec TimespecFromFileTime(FileTime ft);
// Whole seconds since 1970 of a file time (may be negative before 1970).
int64_t UnixSecondsFromFileTime(FileTime ft);
}  // namespace platform

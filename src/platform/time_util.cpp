#include "platform/time_util.h"

bool TimeToFileTime(int64_t seconds, FileTime& out) {
  time_t t = static_cast<time_t>(seconds);
  tm parts{};
  if (gmtime_r(&t, &parts) == nullptr) return false;
  int64_t year = static_cast<int64_t>(parts.tm_year) + 1900;
  if (year < 1601 || year > 30827) return false;
  // Rebuild the time from its broken-down fields (days from civil date, proleptic
  // Gregorian), as a system time would be converted.
  int64_t y = year - (parts.tm_mon + 1 <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t m = parts.tm_mon + 1;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + parts.tm_mday - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days_since_1970 = era * 146097 + doe - 719468;
  int64_t secs = days_since_1970 * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 +
                 parts.tm_sec;
  out = static_cast<FileTime>(secs * 10000000LL + static_cast<int64_t>(kUnixEpochAsFileTime));
  return true;
}

namespace platform {

FileTime FileTimeFromTimespec(const timespec& ts) {
  int64_t v = static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 +
              static_cast<int64_t>(kUnixEpochAsFileTime);
  return v < 0 ? 0 : static_cast<FileTime>(v);
}

timespec TimespecFromFileTime(FileTime ft) {
  int64_t rel = static_cast<int64_t>(ft) - static_cast<int64_t>(kUnixEpochAsFileTime);
  int64_t sec = rel / 10000000LL;
  int64_t rem = rel % 10000000LL;
  if (rem < 0) {
    rem += 10000000LL;
    sec -= 1;
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rem * 100);
  return ts;
}

int64_t UnixSecondsFromFileTime(FileTime ft) {
  int64_t rel = static_cast<int64_t>(ft) - static_cast<int64_t>(kUnixEpochAsFileTime);
  return rel >= 0 ? rel / 10000000LL : -((-rel + 9999999LL) / 10000000LL);
}

}  // namespace platform

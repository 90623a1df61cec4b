#include "platform/time_util.h"

bool TimeToFileTime(int64_t seconds, FileTime& out) {
  // The civil year of the time (proleptic Gregorian, days counted from 1970): breaking a
  // time down to its fields and building it again gives the same time whenever the year
  // is one that a system time can hold.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1601 || year > 30827) return false;
  out = static_cast<FileTime>(seconds * 10000000LL + static_cast<int64_t>(kUnixEpochAsFileTime));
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

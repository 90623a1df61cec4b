#include "game/units.h"

#include <fmt/format.h>

#include <array>

namespace {

// The value in the largest unit it reaches, with one decimal; bytes below a KiB whole.
std::string Scaled(double value, bool whole_bytes) {
  static constexpr std::array<const char*, 5> kUnits{"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  // 1023.96 KiB would print as "1024.0 KiB": move up at the value that rounds to 1024.
  while (unit + 1 < kUnits.size() && value >= 1023.95 && (unit > 0 || value >= 1024)) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0 && whole_bytes) return fmt::format("{:.0f} B", value);
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace

std::string FormatBytes(uint64_t bytes) { return Scaled(static_cast<double>(bytes), true); }

std::string FormatSpeed(double bytes_per_second) {
  if (!(bytes_per_second > 0)) bytes_per_second = 0;
  return Scaled(bytes_per_second, false) + "/s";
}

std::string FormatDuration(double seconds) {
  if (!(seconds >= 0) || seconds > 360000) return "--:--";
  const auto s = static_cast<unsigned>(seconds + 0.5);
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

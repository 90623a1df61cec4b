// The one style in which both front ends write sizes, speeds and durations: B below a KiB,
// then KiB, MiB, GiB and TiB with one decimal; speeds as a size per second with one
// decimal; durations as mm:ss, or h:mm:ss from an hour on.
#pragma once

#include <cstdint>
#include <string>

// "0 B", "1023 B", "1.0 KiB", "512.0 MiB", "1.5 GiB".
std::string FormatBytes(uint64_t bytes);
// "12.3 MiB/s" (the unit chosen as for FormatBytes); "0.0 B/s" for no speed.
std::string FormatSpeed(double bytes_per_second);
// "07:05", "1:02:03"; "--:--" when unknown (negative, or beyond 100 hours).
std::string FormatDuration(double seconds);

// The size, speed and duration texts both front ends show.
#include <gtest/gtest.h>

#include <string>

#include "game/units.h"

namespace {

TEST(Units, BytesInOneStyle) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      // Just below a MiB rounds to the next unit, never to "1024.0 KiB".
      {1024 * 1024 - 10, "1.0 MiB"},
      {922ULL * 1024 * 1024, "922.0 MiB"},
      {4724464025ULL, "4.4 GiB"},
      {3ULL << 40, "3.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(Units, SpeedHasOneDecimalAndNoNegative) {
  EXPECT_EQ(FormatSpeed(0), "0.0 B/s");
  EXPECT_EQ(FormatSpeed(-5), "0.0 B/s");
  EXPECT_EQ(FormatSpeed(512), "512.0 B/s");
  EXPECT_EQ(FormatSpeed(123.45 * 1024 * 1024), "123.5 MiB/s");
}

TEST(Units, Durations) {
  EXPECT_EQ(FormatDuration(0), "00:00");
  EXPECT_EQ(FormatDuration(425), "07:05");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-1), "--:--");
  EXPECT_EQ(FormatDuration(400000), "--:--");
}

}  // namespace

// The crash handler's own text helpers: the dump's file name and the UTF-16 names of the
// modules are built with them, where no library routine may be called.
#include "app/signal_safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace app::signal_safe;

TEST(SignalSafeText, CivilDatesAcrossLeapYearsAndCenturies) {
  struct Case {
    long days;
    long year, month, day;
  } cases[] = {
      {0, 1970, 1, 1},          {-1, 1969, 12, 31},      {59, 1970, 3, 1},
      {11016, 2000, 2, 29},     {11017, 2000, 3, 1},     {47540, 2100, 2, 28},
      {47541, 2100, 3, 1},      {20805, 2026, 12, 18},   {-719468, 0, 3, 1},
  };
  for (const Case& c : cases) {
    long year, month, day;
    CivilFromDays(c.days, year, month, day);
    EXPECT_EQ(year, c.year) << c.days;
    EXPECT_EQ(month, c.month) << c.days;
    EXPECT_EQ(day, c.day) << c.days;
  }
}

TEST(SignalSafeText, AppendTruncatesAndStaysTerminated) {
  char buffer[8] = "ab";
  Append(buffer, sizeof buffer, "cdefghij");
  EXPECT_STREQ(buffer, "abcdefg");
  char name[32] = "";
  AppendDigits(name, sizeof name, 2026, 4);
  AppendDigits(name, sizeof name, 7, 2);
  AppendDigits(name, sizeof name, 123, 2);  // only the low digits fit the width
  EXPECT_STREQ(name, "20260723");
}

TEST(SignalSafeText, ParsesTheFieldsOfAMapLine) {
  std::string line = "7f12a000-7f12b000 r-xp 0001f000 fd:01 1234567   /usr/lib/x.so";
  const char* p = line.data();
  const char* end = p + line.size();
  uint64_t start = 0, stop = 0, inode = 0, ignored = 0;
  ASSERT_TRUE(ParseHex(p, end, start));
  ASSERT_EQ(*p++, '-');
  ASSERT_TRUE(ParseHex(p, end, stop));
  EXPECT_EQ(start, 0x7f12a000u);
  EXPECT_EQ(stop, 0x7f12b000u);
  SkipSpaces(p, end);
  EXPECT_FALSE(ParseHex(p, p, ignored));  // nothing to read: no digit, p stays
  p += 4;
  SkipSpaces(p, end);
  ASSERT_TRUE(ParseHex(p, end, ignored));
  EXPECT_EQ(ignored, 0x1f000u);
  SkipSpaces(p, end);
  p += 5;
  SkipSpaces(p, end);
  ASSERT_TRUE(ParseDecimal(p, end, inode));
  EXPECT_EQ(inode, 1234567u);
  const char* letters = "zz";
  EXPECT_FALSE(ParseDecimal(letters, letters + 2, inode));
}

TEST(SignalSafeText, Utf16OfGoodAndBrokenText) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"plexor", u"plexor"},
      {"\xe6\xb8\xb8\xe6\x88\x8f", u"\u6e38\u620f"},           // 游戏
      {"\xf0\x9f\x8e\xae", u"\U0001F3AE"},                      // a surrogate pair
      {"a\xff" "b", u"a\uFFFD" "b"},                            // a byte that starts nothing
      {"a\xe6\xb8" "b", u"a\uFFFD\uFFFD" "b"},                  // a cut sequence
      {"\xe6", u"\uFFFD"},                                      // cut at the end
  };
  for (const Case& c : cases) {
    char16_t out[32];
    size_t units = ToUtf16(c.utf8.data(), c.utf8.size(), out, 32);
    EXPECT_EQ(std::u16string(out, units), c.utf16) << c.utf8;
    EXPECT_EQ(out[units], u'\0');
  }
  // A full buffer cuts the text but keeps the null and never splits a surrogate pair.
  char16_t small[4];
  std::string text = "ab\xf0\x9f\x8e\xae";
  size_t units = ToUtf16(text.data(), text.size(), small, 4);
  EXPECT_EQ(std::u16string(small, units), u"ab");
  EXPECT_EQ(small[units], u'\0');
}

}  // namespace

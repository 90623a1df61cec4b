// The window's boxes as the presenter reads them: a drive box's letter and the depth
// field's number (what a field's integer check takes, nothing more).
#include "present/input_text.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/text.h"

namespace {

TEST(InputTextTest, ParseIntegerTakesWhatAnIntHolds) {
  const struct {
    const char* text;
    std::optional<long long> value;
  } cases[] = {
      {"3", 3},
      {" 4\t", 4},
      {"+5", 5},
      {"-2", -2},
      {"007", 7},
      {"2147483647", 2147483647LL},
      {"-2147483648", -2147483648LL},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // would overflow a long long too
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"3a", std::nullopt},
      {"3 4", std::nullopt},
      {"--3", std::nullopt},
      {"３", std::nullopt},  // a full-width digit is no digit here
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseInteger(platform::FromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

TEST(InputTextTest, ABoxStandsForTheDriveOfItsFirstLetter) {
  EXPECT_EQ(BoxLetter(u"d"), u"D");
  EXPECT_EQ(BoxLetter(u"E:\\"), u"E");
  EXPECT_EQ(BoxLetter(u""), u"");
  EXPECT_EQ(BoxLetter(u"é"), u"é");  // only a to z are raised
  EXPECT_EQ(BoxDriveName(u"t"), u"T:");
  EXPECT_FALSE(BoxDrivePresent(u""));
}

}  // namespace

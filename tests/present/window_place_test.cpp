/*
 * Checks what a window restores from its last use: its box and its column widths. A box is always
 * fitted, by moving it first and resizing it only when it breaks a size limit, whereas column
 * widths are taken whole or refused whole.
 */
#include "present/window_place.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// A remembered window on a work area of 1920 x 1040 (below a task bar) at 0,0, or on one
// that has changed since.
TEST(WindowPlace, ARememberedBoxIsFittedIntoTheWorkArea) {
  // Boxes are left, top, width, height. An 800 x 500 window pushed back from the right and bottom
  // edges therefore lands at 1920 - 800 = 1120 and 1040 - 500 = 540.
  const WindowBox area{0, 0, 1920, 1040};
  const struct {
    const char* what;
    WindowBox saved, area, fitted;
  } cases[] = {
      {"inside: as it was", {100, 80, 800, 500}, area, {100, 80, 800, 500}},
      {"off the right and the bottom: moved back whole", {1700, 900, 800, 500}, area,
       {1120, 540, 800, 500}},
      {"off the left and the top (a monitor gone): moved in", {-1500, -300, 800, 500}, area,
       {0, 0, 800, 500}},
      {"larger than the area: the area", {-10, -10, 2500, 1500}, area, {0, 0, 1920, 1040}},
      {"smaller than the least size: grown to it", {50, 50, 100, 60}, area, {50, 50, 640, 400}},
      {"on a second monitor left of the first", {-1200, 100, 800, 500},
       {-1280, 0, 1280, 984}, {-1200, 100, 800, 500}},
      {"an area smaller than the least size: the area", {0, 0, 800, 500}, {0, 0, 600, 380},
       {0, 0, 600, 380}},
  };
  // 640 x 400 is the least size, but the work area wins over it: an area of 600 x 380 gives a
  // window of just that size.
  for (const auto& c : cases) EXPECT_EQ(FitWindow(c.saved, c.area, 640, 400), c.fitted) << c.what;
}

TEST(WindowPlace, ColumnWidthsReadBackOnlyWhole) {
  EXPECT_EQ(ColumnWidthsText({50, 120, 160, 160, 140}), u"50,120,160,160,140");
  // Five columns are expected, none narrower than 10.
  EXPECT_EQ(ParseColumnWidths(u"50,120,160,160,140", 5, 10),
            (std::vector<int>{50, 120, 160, 160, 140}));
  const char16_t* const bad[] = {u"",
                                 u"50,120,160,160",         // one short
                                 u"50,120,160,160,140,9",   // one too many
                                 u"50,,160,160,140",        // one empty
                                 u"50,120,abc,160,140",     // not a number
                                 u"50,120,160,160,140,",    // a trailing comma
                                 u"50,5,160,160,140",       // narrower than the least
                                 u"50,-120,160,160,140",    // negative
                                 u"50,99999999,160,160,140"};
  // An empty result means refused, even if just one width is bad.
  for (size_t i = 0; i < std::size(bad); ++i)
    EXPECT_TRUE(ParseColumnWidths(bad[i], 5, 10).empty()) << "case " << i;
}

}  // namespace

// The index library's buffers for the big parts of an index: every buffer starts
// zero-filled, whether its pages are new or were kept from a buffer given back, and on
// Linux pages given back serve the next buffer that fits in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "large_buffer.h"

namespace {

bool AllZero(const zarquin::LargeBuffer& b) {
  return std::all_of(b.data(), b.data() + b.size(), [](uint8_t c) { return c == 0; });
}

}  // namespace

TEST(LargeBuffer, StartsZeroFilledWhetherItsPagesAreNewOrKept) {
  const struct {
    size_t first, second, alignment;
  } cases[] = {
      {1 << 20, 1 << 20, 16},        // the same size again
      {1 << 20, 5000, 16},           // a small one in the pages of a bigger one
      {5000, 1 << 20, 16},           // a bigger one than any kept
      {3 << 20, 3 << 20, 16},        // huge pages asked for
      {1 << 20, 64 << 10, 64 << 10}, // an alignment of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    zarquin::LargeBuffer a;
    ASSERT_TRUE(a.Allocate(c.first));
    std::memset(a.data(), 0xA5, a.size());
    a.Release();
    zarquin::LargeBuffer b;
    ASSERT_TRUE(b.Allocate(c.second, c.alignment));
    ASSERT_EQ(b.size(), c.second);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % c.alignment, 0u);
    EXPECT_TRUE(AllZero(b));
    std::memset(b.data(), 0x5A, b.size());  // every byte of it is the buffer's own
  }
}

TEST(LargeBuffer, PagesGivenBackServeTheNextBufferThatFits) {
#if defined(ZQ_HEAP_BUFFERS) || defined(_WIN32)
  GTEST_SKIP() << "pages are kept only by the Linux build without AddressSanitizer";
#else
  // A buffer longer than any that is kept finds none that fits: the kept ones go back
  // first, and it is not kept itself. What earlier tests left kept is gone.
  {
    zarquin::LargeBuffer longer;
    ASSERT_TRUE(longer.Allocate(zarquin::kKeptPagesMax + 1));
  }
  zarquin::LargeBuffer a;
  ASSERT_TRUE(a.Allocate(1 << 20));
  const uint8_t* pages = a.data();
  a.Release();
  zarquin::LargeBuffer b;
  ASSERT_TRUE(b.Allocate(1 << 20));
  EXPECT_EQ(b.data(), pages);
  // Two buffers at once: the kept pages serve one, the other gets its own.
  zarquin::LargeBuffer c;
  ASSERT_TRUE(c.Allocate(1 << 20));
  EXPECT_NE(c.data(), b.data());
#endif
}

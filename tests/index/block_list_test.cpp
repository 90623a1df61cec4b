// Comparing blocks of two indexes' block tables: inline blocks (whose data the index holds)
// by their data, blocks with digests by their records, and either kind against a list of
// its own by digests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "index/block_list.h"
#include "platform/md5.h"
#include "zarquin/zarquin.h"

namespace {

// A block table as the index library lays it out: 20-byte records (size word with the
// inline flag, then the digest, or the offset of the data in the inline section), then
// the inline data.
class Table {
 public:
  void AddInline(uint32_t size, uint64_t offset) {
    uint32_t word = size | 0x80000000u;
    std::array<uint8_t, 20> record{};
    std::memcpy(record.data(), &word, 4);
    std::memcpy(record.data() + 4, &offset, 8);
    records_.insert(records_.end(), record.begin(), record.end());
  }
  void AddDigest(uint32_t size, const std::array<uint8_t, 16>& digest) {
    std::array<uint8_t, 20> record{};
    std::memcpy(record.data(), &size, 4);
    std::memcpy(record.data() + 4, digest.data(), 16);
    records_.insert(records_.end(), record.begin(), record.end());
  }
  void Use(BlockList& list, const std::string& inline_data) {
    data_ = inline_data;
    list.UseTable(records_.data(), records_.size() / 20,
                  reinterpret_cast<const uint8_t*>(data_.data()), data_.size());
  }

 private:
  std::vector<uint8_t> records_;
  std::string data_;
};

std::array<uint8_t, 16> Md5Of(const std::string& text) {
  std::array<uint8_t, 16> digest{};
  Md5Buffer(text.data(), static_cast<uint32_t>(text.size()), digest.data());
  return digest;
}

}  // namespace

TEST(BlockList, InlineBlocksCompareByTheirDataAndDigestsAreWorkedOutWhenAsked) {
  const std::array<uint8_t, 16> big = Md5Of("a whole block");
  // Blocks: "hello", "world", data outside the inline section, a block with a digest,
  // "hello" again.
  Table a, b;
  a.AddInline(5, 0);
  a.AddInline(5, 5);
  a.AddInline(3, 1000);
  a.AddDigest(32768, big);
  a.AddInline(5, 0);
  b.AddInline(5, 3);   // "hello" at another place of the section
  b.AddInline(5, 8);   // "worle"
  b.AddInline(3, 999);
  b.AddDigest(32768, big);
  b.AddInline(5, 13);  // "help!"
  BlockList x, y, own;
  a.Use(x, "helloworld");
  b.Use(y, "xyzhelloworlehelp!");
  own.Append(5, Md5Of("hello"), true);

  struct Case {
    uint64_t i, j;
    bool same;
  } cases[] = {
      {0, 0, true}, {1, 1, false}, {2, 2, true},  // neither readable: both the empty digest
      {0, 2, false}, {2, 0, false}, {3, 3, true}, {0, 3, false}, {3, 0, false},
      {4, 0, true}, {4, 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(x.SameBlock(c.i, y, c.j), c.same) << c.i << " against " << c.j;
  // Against a list of its own, by digest.
  EXPECT_TRUE(x.SameBlock(0, own, 0));
  EXPECT_TRUE(own.SameBlock(0, y, 0));
  EXPECT_FALSE(own.SameBlock(0, y, 1));

  EXPECT_EQ(x.Digest(0), Md5Of("hello"));
  EXPECT_EQ(y.Digest(1), Md5Of("worle"));
  EXPECT_EQ(x.Digest(2), (std::array<uint8_t, 16>{}));
  EXPECT_EQ(x.Digest(3), big);
  EXPECT_EQ(own.Digest(0), Md5Of("hello"));
  uint8_t out[zarquin::kBlockSize];
  uint32_t length = 99;
  ASSERT_TRUE(y.CopyInlineData(4, out, length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "help!");
  ASSERT_TRUE(x.CopyInlineData(2, out, length));
  EXPECT_EQ(length, 0u);
}

// A stretch is passed over by its records only when no block in it is inline: two inline
// records may be equal (same size, same place in the section) over different data.
TEST(BlockList, AStretchIsTheSameByItsRecordsOnlyWithoutInlineBlocks) {
  Table a, b;
  for (Table* t : {&a, &b}) {
    t->AddDigest(32768, Md5Of("one"));
    t->AddDigest(32768, Md5Of("two"));
    t->AddInline(5, 0);
    t->AddDigest(100, Md5Of("end"));
  }
  b.AddDigest(32768, Md5Of("extra"));
  a.AddDigest(32768, Md5Of("other"));
  BlockList x, y;
  a.Use(x, "hello");
  b.Use(y, "jello");
  struct Case {
    uint64_t i, j, n;
    bool same;
  } cases[] = {
      {0, 0, 2, true},   // equal records, none inline
      {0, 0, 0, true},
      {3, 3, 1, true},
      {0, 0, 3, false},  // equal records, one inline (its data differs)
      {1, 0, 1, false},  // different digests
      {3, 3, 2, false},  // the last records differ
  };
  for (const Case& c : cases)
    EXPECT_EQ(x.SameRecords(c.i, y, c.j, c.n), c.same) << c.i << "+" << c.n;
  EXPECT_FALSE(x.SameBlock(2, y, 2));
}

// The checker's hasher: the digests of a set hashed on several threads are those of one
// MD5 at a time, set after set (a late helper never hashes a later set's blocks with an
// earlier set's pointers), and the helpers end with the object whatever they were doing.
#include "sync/parallel_hasher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/md5.h"

namespace {

std::vector<uint8_t> Bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// `count` blocks of varied sizes (empty, short, a whole 32 KiB block) cut from `data`.
std::vector<ParallelHasher::Block> Cut(const std::vector<uint8_t>& data, size_t count) {
  std::vector<ParallelHasher::Block> blocks(count);
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t size = i % 7 == 0 ? 0 : i % 3 == 0 ? 1000 : 32768;
    blocks[i].data = data.data() + at;
    blocks[i].size = size;
    at += size;
  }
  return blocks;
}

void ExpectOneAtATimeDigests(const std::vector<ParallelHasher::Block>& blocks, int set) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint8_t want[16];
    // An empty block has no digest: its answer is false, as one MD5 at a time says.
    const bool ok = Md5Buffer(blocks[i].data, blocks[i].size, want);
    EXPECT_EQ(ok, blocks[i].size != 0);
    EXPECT_EQ(blocks[i].ok, ok) << "set " << set << " block " << i;
    EXPECT_EQ(std::memcmp(blocks[i].digest, want, 16), 0) << "set " << set << " block " << i;
  }
}

TEST(ParallelHasherTest, SetAfterSetGivesEachBlocksOwnDigest) {
  const std::vector<uint8_t> data = Bytes(200 * 32768, 5);
  for (unsigned helpers : {0u, 1u, 3u}) {
    SCOPED_TRACE(helpers);
    ParallelHasher hasher(helpers);
    // Big sets that the helpers share, small ones the caller hashes alone, back to back.
    for (int set = 0; set < 40; ++set) {
      const size_t count = set % 4 == 0 ? 3 : 20 + static_cast<size_t>(set) * 3;
      std::vector<ParallelHasher::Block> blocks = Cut(data, count);
      hasher.Hash(blocks.data(), blocks.size());
      ExpectOneAtATimeDigests(blocks, set);
    }
  }
}

TEST(ParallelHasherTest, HelpersEndWithTheObject) {
  // Made and dropped at once, and after work: each time every helper is joined.
  for (int i = 0; i < 50; ++i) {
    ParallelHasher idle(3);
  }
  const std::vector<uint8_t> data = Bytes(64 * 32768, 9);
  for (int i = 0; i < 20; ++i) {
    ParallelHasher hasher(2);
    std::vector<ParallelHasher::Block> blocks = Cut(data, 60);
    hasher.Hash(blocks.data(), blocks.size());
    ExpectOneAtATimeDigests(blocks, i);
  }
}

}  // namespace

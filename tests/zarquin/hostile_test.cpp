// A table of hostile indexes: each breaks one rule of the format and each is refused, with
// an error code and without a crash. Rules of the header, the file table and the paths
// refuse the open; rules of the block table (checked on first use) leave every block
// without digest and data, make Verify fail and make every save refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "format.h"
#include "support/temp_dir.h"
#include "zq_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace zq_test;
using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put64(Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
uint64_t Get64(const Bytes& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Header offsets (zarquin/FORMAT.md).
constexpr size_t kVersion = 8, kFileSize = 16, kGameId = 24, kFolderCount = 48,
                 kFileCount = 52, kBlockCount = 56, kTotalBytes = 64, kMetaSize = 80,
                 kFlags = 112;

zarquin::Model GoodModel() {
  zarquin::Model m;
  m.game_id = 5;
  m.folders = {u"d"};
  zarquin::ModelFile big;
  big.path = u"d\\a.bin";
  big.name = u"a.bin";
  big.attributes = 0x80;
  big.size = 70000;  // blocks of 32768, 32768 and 4464 bytes
  big.digests.resize(3);
  for (size_t i = 0; i < 3; ++i) big.digests[i].fill(static_cast<uint8_t>(i + 1));
  zarquin::ModelFile small;
  small.path = u"small.txt";
  small.name = u"small.txt";
  small.attributes = 0x80;
  small.size = 10;
  small.is_inline = true;
  small.inline_data = "0123456789";
  zarquin::ModelFile empty;
  empty.path = u"e.bin";
  empty.name = u"e.bin";
  empty.attributes = 0x80;
  m.files = {big, small, empty};
  return m;
}

Bytes GoodBytes() {
  Bytes out;
  EXPECT_EQ(zarquin::EncodeIndex(GoodModel(), out), 0u);
  return out;
}

size_t BlockRecord(const Bytes& b, size_t block) {
  return zarquin::kHeaderSize + Get64(b, kMetaSize) + block * zarquin::kBlockRecordSize;
}
size_t FileRecord(size_t file) {  // one folder record comes first
  return zarquin::kHeaderSize + zarquin::kFolderRecordSize + file * zarquin::kFileRecordSize;
}

// An index whose model has one bad path (encoded without the encoder's own check).
Bytes WithFilePath(const std::u16string& path) {
  zarquin::Model m = GoodModel();
  m.files[0].path = path;
  Bytes out;
  zarquin::EncodeIndex(m, out, /*check=*/false);
  return out;
}
Bytes WithFolderPath(const std::u16string& path) {
  zarquin::Model m = GoodModel();
  m.folders[0] = path;
  Bytes out;
  zarquin::EncodeIndex(m, out, /*check=*/false);
  return out;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  uint32_t open_rc;  // 0: opens, and the block check must then fail
};

Bytes Edit(std::function<void(Bytes&)> edit, bool refresh = true) {
  Bytes b = GoodBytes();
  edit(b);
  if (refresh) zarquin::RefreshChecksums(b);
  return b;
}

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"empty file", [] { return Bytes{}; }, 1392},
      {"seven bytes", [] { Bytes b = GoodBytes(); b.resize(7); return b; }, 1392},
      {"magic only", [] { Bytes b = GoodBytes(); b.resize(8); return b; }, 1392},
      {"half a header", [] { Bytes b = GoodBytes(); b.resize(100); return b; }, 1392},
      {"header only", [] { Bytes b = GoodBytes(); b.resize(128); return b; }, 1392},
      {"one byte short", [] { Bytes b = GoodBytes(); b.pop_back(); return b; }, 1392},
      {"one byte extra", [] { Bytes b = GoodBytes(); b.push_back(0); return b; }, 1392},
      {"wrong magic", [] { Bytes b = GoodBytes(); b[0] = 'X'; return b; }, 13},
      {"newer version", [] { return Edit([](Bytes& b) { Put32(b, kVersion, 2); }); }, 13},
      {"version 0", [] { return Edit([](Bytes& b) { Put32(b, kVersion, 0); }); }, 13},
      {"header checksum",
       [] { return Edit([](Bytes& b) { b[kGameId] ^= 1; }, false); }, 1392},
      {"meta checksum",
       [] { return Edit([](Bytes& b) { b[FileRecord(0) + 20] ^= 1; }, false); }, 1392},
      {"file size field lies",
       [] { return Edit([](Bytes& b) { Put64(b, kFileSize, b.size() + 1); }); }, 1392},
      {"flags set", [] { return Edit([](Bytes& b) { Put32(b, kFlags, 1); }); }, 1392},
      {"folder count beyond the file",
       [] { return Edit([](Bytes& b) { Put32(b, kFolderCount, 0xFFFFFFFF); }); }, 1392},
      {"file count with a matching meta size beyond the file",
       [] {
         return Edit([](Bytes& b) {
           Put32(b, kFileCount, 0x10000000);
           Put64(b, kMetaSize, Get64(b, kMetaSize) + 0x10000000ull * 40);
         });
       },
       1392},
      {"block count beyond the file",
       [] { return Edit([](Bytes& b) { Put64(b, kBlockCount, 1ull << 40); }); }, 1392},
      {"block count off by one",
       [] { return Edit([](Bytes& b) { Put64(b, kBlockCount, 5); }); }, 1392},
      {"meta size beyond the file",
       [] { return Edit([](Bytes& b) { Put64(b, kMetaSize, 1ull << 60); }); }, 1392},
      {"total bytes wrong",
       [] { return Edit([](Bytes& b) { Put64(b, kTotalBytes, 1); }); }, 1392},
      {"file block count does not fit its size",
       [] { return Edit([](Bytes& b) { Put64(b, FileRecord(0) + 32, 2); }); }, 1392},
      {"file size does not fit its block count",
       [] { return Edit([](Bytes& b) { Put64(b, FileRecord(0) + 24, 100000); }); }, 1392},
      {"path outside the string pool",
       [] { return Edit([](Bytes& b) { Put32(b, FileRecord(1), 0x7FFFFFFF); }); }, 1392},
      {"name outside the string pool",
       [] { return Edit([](Bytes& b) { Put32(b, FileRecord(1) + 8, 0x7FFFFFFF); }); }, 1392},
      {"path without terminator",
       [] { return Edit([](Bytes& b) { Put32(b, FileRecord(1) + 4, 3); }); }, 1392},
      {"folder with a size",
       [] { return Edit([](Bytes& b) { Put32(b, FileRecord(0) + 16, 0x10); }); }, 1392},
      {"absolute path", [] { return WithFilePath(u"\\a.bin"); }, 1392},
      {"slash-absolute path", [] { return WithFilePath(u"/a.bin"); }, 1392},
      {"drive", [] { return WithFilePath(u"C:\\a.bin"); }, 1392},
      {"colon", [] { return WithFilePath(u"d\\a:stream"); }, 1392},
      {"dot dot", [] { return WithFilePath(u"..\\a.bin"); }, 1392},
      {"dot dot inside", [] { return WithFilePath(u"d\\..\\..\\a.bin"); }, 1392},
      {"dot element", [] { return WithFilePath(u"d\\.\\a.bin"); }, 1392},
      {"dot element at the end", [] { return WithFilePath(u"d\\."); }, 1392},
      {"dot dot at the end", [] { return WithFilePath(u"d\\.."); }, 1392},
      {"empty element", [] { return WithFilePath(u"d\\\\a.bin"); }, 1392},
      {"trailing separator", [] { return WithFilePath(u"d\\"); }, 1392},
      {"forward slash", [] { return WithFilePath(u"d/a.bin"); }, 1392},
      {"NUL inside", [] { return WithFilePath(std::u16string(u"d\\a\0b", 5)); }, 1392},
      {"260 units", [] { return WithFilePath(std::u16string(260, u'x')); }, 1392},
      {"into the index folder",
       [] { return WithFilePath(u"7A3F09C1E5D84B26A0F3C7E9128D5B64\\x.fpt"); }, 1392},
      {"into the index folder, spelled in lower case",
       [] { return WithFilePath(u"7a3f09c1e5d84b26a0f3c7e9128d5b64\\x.fpt"); }, 1392},
      {"folder path with dot dot", [] { return WithFolderPath(u"..\\up"); }, 1392},
      {"folder path absolute", [] { return WithFolderPath(u"\\up"); }, 1392},
      {"folder path empty", [] { return WithFolderPath(u""); }, 1392},
      // Block table rules: checked on first use.
      {"block table checksum",
       [] { return Edit([](Bytes& b) { b[BlockRecord(b, 1) + 7] ^= 1; }, false); }, 0},
      {"block other than the last not 32768",
       [] { return Edit([](Bytes& b) { Put32(b, BlockRecord(b, 0), 32767); }); }, 0},
      {"last block of 0 bytes",
       [] { return Edit([](Bytes& b) { Put32(b, BlockRecord(b, 2), 0); }); }, 0},
      {"last block over 32768",
       [] { return Edit([](Bytes& b) { Put32(b, BlockRecord(b, 2), 32769); }); }, 0},
      {"sizes that do not add up",
       [] { return Edit([](Bytes& b) { Put32(b, BlockRecord(b, 2), 4465); }); }, 0},
      {"unknown block flags",
       [] { return Edit([](Bytes& b) { Put32(b, BlockRecord(b, 2), 4464 | 0x40000000); }); }, 0},
      {"inline offset out of order",
       [] { return Edit([](Bytes& b) { Put64(b, BlockRecord(b, 3) + 4, 1); }); }, 0},
      {"inline flag on a digest block",
       [] { return Edit([](Bytes& b) { Put32(b, BlockRecord(b, 2), 4464 | 0x80000000u); }); }, 0},
  };
  return cases;
}

TEST(ZarquinHostile, TheGoodIndexOpens) {
  testing_support::TempDir dir;
  std::string path = dir.path() + "/good.fpt";
  WriteBytes(path, GoodBytes());
  Opened index(path);
  ASSERT_EQ(index.rc(), 0u);
  EXPECT_EQ(index->Verify(), 0u);
  EXPECT_EQ(index->GetTotalBlocks(), 4u);
}

TEST(ZarquinHostile, EachRuleIsRefused) {
  testing_support::TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string path = dir.path() + "/hostile.fpt";
    WriteBytes(path, c.make());
    Opened index(path);
    if (c.open_rc != 0) {
      EXPECT_EQ(index.rc(), c.open_rc);
      EXPECT_EQ(index.get(), nullptr);
      continue;
    }
    // The header and file table are sound: the scan's questions are answered ...
    ASSERT_EQ(index.rc(), 0u);
    EXPECT_EQ(index->GetGameId(), 5u);
    // ... but no block passes as valid or as empty-and-fine, and nothing saves it.
    EXPECT_EQ(index->Verify(), 1392u);
    char16_t buffer[zarquin::kMaxPath] = {};
    for (uint64_t f = 0; f < index->GetFileCount(); ++f) {
      auto* e = index->GetEntry(f);
      for (uint64_t i = 0; i < e->GetBlockCount(); ++i) {
        uint64_t reserved = 0;
        auto* block = index->GetBlock(e, i, &reserved);
        ASSERT_NE(block, nullptr) << Host(e->GetPath(buffer));
        uint8_t digest[16] = {};
        std::vector<uint8_t> data(zarquin::kBlockSize, 0);
        EXPECT_FALSE(block->GetDigest(digest));
        EXPECT_EQ(block->GetData(data.data()), 0u);
        EXPECT_EQ(block->GetSize(), i + 1 < e->GetBlockCount()
                                        ? 32768u
                                        : static_cast<uint32_t>(e->GetSize() - i * 32768));
      }
      EXPECT_EQ(e->GetInlineBlockCount(), 0u);
    }
    index->PrepareSave();
    std::string target = dir.path() + "/saved.fpt";
    EXPECT_EQ(zq_save_torrent(U16(target).c_str(), index.get()), 1392u);
    EXPECT_FALSE(fs::exists(target));
    std::string copy = dir.path() + "/copy.fpt";
    EXPECT_EQ(zq_decompress_torrent(U16(path).c_str(), U16(copy).c_str()), 1392u);
    EXPECT_FALSE(fs::exists(copy));
  }
}

TEST(ZarquinHostile, TheBlockTableInPlaceIsWhatGetBlockSaysOrNothing) {
  testing_support::TempDir dir;
  std::string path = dir.path() + "/good.fpt";
  WriteBytes(path, GoodBytes());
  {
    Opened index(path);
    ASSERT_EQ(index.rc(), 0u);
    ZqBlockTable table{};
    ASSERT_EQ(zq_get_block_table(index.get(), &table), 0u);
    ASSERT_EQ(table.block_count, index->GetTotalBlocks());
    uint64_t n = 0;
    for (uint64_t f = 0; f < index->GetFileCount(); ++f) {
      auto* e = index->GetEntry(f);
      for (uint64_t i = 0; i < e->GetBlockCount(); ++i, ++n) {
        SCOPED_TRACE(n);
        const uint8_t* r = table.records + n * 20;
        uint32_t word = r[0] | (r[1] << 8) | (r[2] << 16) | (uint32_t{r[3]} << 24);
        uint64_t reserved = 0;
        auto* block = index->GetBlock(e, i, &reserved);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(word & 0x1FFFF, block->GetSize());
        uint8_t digest[16] = {};
        std::vector<uint8_t> data(zarquin::kBlockSize, 0);
        if (word & 0x80000000u) {
          EXPECT_FALSE(block->GetDigest(digest));
          uint64_t offset = 0;
          std::memcpy(&offset, r + 4, 8);
          ASSERT_LE(offset + (word & 0x1FFFF), table.inline_bytes);
          ASSERT_EQ(block->GetData(data.data()), word & 0x1FFFF);
          EXPECT_EQ(std::memcmp(data.data(), table.inline_data + offset, word & 0x1FFFF), 0);
        } else {
          ASSERT_TRUE(block->GetDigest(digest));
          EXPECT_EQ(std::memcmp(digest, r + 4, 16), 0);
        }
      }
    }
  }
  // A section that fails its check hands out no table.
  for (const Case& c : Cases()) {
    if (c.open_rc != 0) continue;
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.make());
    Opened index(path);
    ASSERT_EQ(index.rc(), 0u);
    ZqBlockTable table{};
    table.block_count = 99;
    EXPECT_EQ(zq_get_block_table(index.get(), &table), 1392u);
    EXPECT_EQ(table.records, nullptr);
    EXPECT_EQ(table.block_count, 0u);
  }
  EXPECT_EQ(zq_get_block_table(nullptr, nullptr), 87u);
}

TEST(ZarquinHostile, AFailedSaveLeavesTheOldFile) {
  testing_support::TempDir dir;
  std::string target = dir.path() + "/target.fpt";
  Bytes good = GoodBytes();
  WriteBytes(target, good);
  std::string bad = dir.path() + "/bad.fpt";
  WriteBytes(bad, Edit([](Bytes& b) { Put32(b, BlockRecord(b, 0), 32767); }));
  Opened index(bad);
  ASSERT_EQ(index.rc(), 0u);
  EXPECT_EQ(zq_save_torrent(U16(target).c_str(), index.get()), 1392u);
  EXPECT_EQ(ReadBytes(target), good);
}

TEST(ZarquinHostile, SaveIntoAMissingFolderFails) {
  testing_support::TempDir dir;
  std::string path = dir.path() + "/good.fpt";
  WriteBytes(path, GoodBytes());
  Opened index(path);
  ASSERT_EQ(index.rc(), 0u);
  EXPECT_EQ(zq_save_torrent(U16(dir.path() + "/none/x.fpt").c_str(), index.get()), 3u);
}

// Every prefix and every single-byte change of a good index: refused or opened, never a
// crash (the checksums make nearly all of them refusals).
TEST(ZarquinHostile, EveryTruncationAndByteFlip) {
  testing_support::TempDir dir;
  std::string path = dir.path() + "/x.fpt";
  Bytes good = GoodBytes();
  for (size_t n = 0; n < good.size(); ++n) {
    WriteBytes(path, Bytes(good.begin(), good.begin() + n));
    Opened index(path);
    EXPECT_NE(index.rc(), 0u) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes b = good;
    b[i] ^= 0x40;
    WriteBytes(path, b);
    Opened index(path);
    if (index.rc() == 0) {
      EXPECT_NE(index->Verify(), 0u) << i;
    }
  }
}

// Writes seed indexes for the fuzz target when ZQ_FUZZ_CORPUS names a folder.
TEST(ZarquinFuzzSeeds, WriteSeeds) {
  const char* out = std::getenv("ZQ_FUZZ_CORPUS");
  if (out == nullptr || *out == 0) GTEST_SKIP() << "ZQ_FUZZ_CORPUS is not set";
  fs::create_directories(out);
  WriteBytes(std::string(out) + "/good.fpt", GoodBytes());
  zarquin::Model empty;
  Bytes b;
  ASSERT_EQ(zarquin::EncodeIndex(empty, b), 0u);
  WriteBytes(std::string(out) + "/empty.fpt", b);
  zarquin::Model many = GoodModel();
  for (int i = 0; i < 20; ++i) {
    zarquin::ModelFile f = many.files[1];
    f.path = u"d\\f" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    f.name = u"名字";
    many.files.push_back(f);
  }
  ASSERT_EQ(zarquin::EncodeIndex(many, b), 0u);
  WriteBytes(std::string(out) + "/many.fpt", b);
  for (const Case& c : Cases())
    WriteBytes(std::string(out) + "/hostile-" + std::to_string(std::hash<std::string>()(c.name)),
               c.make());
}

}  // namespace

// The string pool is read where it lies when it is aligned, and copied when it is not: both
// give the same texts, and the in-place one stays inside the caller's bytes.
TEST(ParseMeta, StringsReadInPlaceOrCopiedAlike) {
  const Bytes good = GoodBytes();
  zarquin::Header header;
  ASSERT_EQ(zarquin::ParseHeader(good.data(), good.size(), header), 0u);
  const size_t meta_size = header.meta_size;
  for (size_t shift : {0, 1}) {
    // The section at an even address, then at an odd one (an unaligned pool).
    Bytes room(meta_size + 8);
    uint8_t* at = room.data() + shift;
    std::memcpy(at, good.data() + zarquin::kHeaderSize, meta_size);
    zarquin::Meta meta;
    ASSERT_EQ(zarquin::ParseMeta(header, at, meta), 0u) << shift;
    const auto* pool = reinterpret_cast<const uint8_t*>(meta.pool);
    EXPECT_EQ(pool >= at && pool < at + meta_size, shift == 0) << shift;
    ASSERT_EQ(meta.files.size(), 3u);
    EXPECT_EQ(std::u16string(meta.Text(meta.files[2].path)), u"e.bin") << shift;
    EXPECT_EQ(std::u16string(meta.Text(meta.files[2].name)), u"e.bin") << shift;
    ASSERT_EQ(meta.folders.size(), 1u);
    std::array<uint8_t, 16> stamp{};
    ASSERT_TRUE(zarquin::ComputeStamp(header, meta, good.data() + header.BlockOffset(), stamp));
    EXPECT_EQ(stamp, header.stamp) << shift;
  }
}

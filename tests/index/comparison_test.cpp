/*
 * Checks which files and blocks a comparison marks as changed and how many bytes it reports for
 * copying, against files on disk and against a second index. Each list comparison starts with
 * ReadEntries, which fills a file list and a block list from the source index; the comparison then
 * sets the changed flags in those same lists. The disk tests use temporary folders mapped to drive
 * letters, while the index tests use fake entries whose digests and times are picked by hand. The
 * last test builds its lists without an index and checks how changed blocks are joined into runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "index/comparison.h"
#include "index/file_check.h"
#include "index/torrent_file.h"
#include "platform/files.h"
#include "index/task_error.h"
#include "support/fake_index.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A file entry of `sizes.size()` blocks whose digests are filled with the given bytes.
FakeEntry Entry(std::u16string path, std::vector<uint32_t> sizes, std::vector<uint8_t> digests,
                uint32_t time = 1000, uint32_t attributes = 0x20) {
  FakeEntry e;
  // The argument is moved into the name and then copied to the path, so both hold the full path.
  e.path = e.name = std::move(path);
  e.write_time = time;
  e.attributes = attributes;
  // The two vectors run in parallel, so digests needs at least as many elements as sizes.
  for (size_t i = 0; i < sizes.size(); ++i) {
    FakeBlock b;
    b.size = sizes[i];
    b.has_digest = true;
    // One byte repeated 16 times is the whole digest, so blocks of equal size match exactly when
    // their bytes here match.
    std::memset(b.digest, digests[i], 16);
    e.blocks.push_back(b);
    // The file size is the sum of its blocks: {K, K, 100} gives 65636.
    e.size += sizes[i];
  }
  return e;
}

constexpr uint32_t K = 32768;

// One source entry and one target entry, each in an index of its own (the library's
// interface, faked), compared by their indexes.
class FakeComparison {
 public:
  FakeComparison(FakeEntry source_entry, FakeEntry target_entry) {
    // The members are initialised before this body runs, so the fakes are already attached when
    // they get their entries. That works because nothing reads the entries until Run.
    source_fake_.entries = {std::move(source_entry)};
    target_fake_.entries = {std::move(target_entry)};
  }
  // The comparison runs only if the source entries could be read. The total is not set back to 0
  // here, so each case makes an object of its own.
  bool Run(zarquin::NameCase names) {
    return source_.ReadEntries(files, blocks) &&
           CompareWithIndex(source_, target_, files, blocks, total, names);
  }
  TorrentFile::FileList files;
  BlockList blocks;
  uint64_t total = 0;

 private:
  // Declaration order matters: the Attached members are built from the fakes and the TorrentFiles,
  // so they come last and are destroyed first.
  FakeIndex source_fake_, target_fake_;
  TorrentFile source_{u"", u""}, target_{u"", u""};
  Attached source_attached_{source_, source_fake_}, target_attached_{target_, target_fake_};
};

}  // namespace

// The time may be off by up to 2 seconds either way: 999998 and 1000002 match a file of 1000000,
// 999997 and 1000003 do not. Attributes that differ alone give a result of their own.
TEST(CheckFileOnDisk, SizeTimeAndAttributeRules) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  WriteFile(dir.path() + "/f", "12345");
  SetMtime(dir.path() + "/f", 1000000);
  TorrentFile::FileInfo info;
  info.size = 5;
  info.attributes = FILE_ATTRIBUTE_ARCHIVE;
  constexpr EntryCheck kSame = EntryCheck::kSame, kDiffers = EntryCheck::kDiffers;
  // Size and time go into the index record, while disk_attrs is added to the archive bit of the
  // real file, which always holds 5 bytes.
  struct Case {
    uint64_t size;
    int64_t time;
    uint32_t disk_attrs;
    EntryCheck expected;
  } cases[] = {
      {5, 1000000, 0, kSame},        {5, 1000002, 0, kSame},  {5, 999998, 0, kSame},
      {5, 1000003, 0, kDiffers},     {5, 999997, 0, kDiffers}, {6, 1000000, 0, kDiffers},
      {5, 1000000, FILE_ATTRIBUTE_HIDDEN, EntryCheck::kAttributesDiffer},
      // Bits outside the compared set do not count.
      {5, 1000000, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, kSame},
  };
  for (const auto& c : cases) {
    info.size = c.size;
    info.write_time = static_cast<uint64_t>(c.time);
    platform::SetFileAttributes(u"D:\\f", FILE_ATTRIBUTE_ARCHIVE | c.disk_attrs);
    // Set again after the attributes, so that each case meets the same file time whatever the
    // attribute change did to it.
    SetMtime(dir.path() + "/f", 1000000);
    EXPECT_EQ(CheckFileOnDisk(u"D:\\f", info), c.expected) << c.size << " " << c.time;
  }
  // A missing file counts as different, not as an error of its own.
  EXPECT_EQ(CheckFileOnDisk(u"D:\\missing", info), kDiffers);
}

TEST(CompareWithFolder, CopiesWholeFilesByTheSizeAndTimeRule) {
  TempDir dir;
  ScopedDrives drives({{u'S', dir.path() + "/s"}, {u'T', dir.path() + "/t"}});
  MakeGame(dir.path() + "/s/G",
           {{"new.bin", RandomBytes(100000, 1)}, {"same.bin", "abc"}, {"attrs.bin", "xyz"},
            {"grown.bin", "1234"}, {"dir/in.bin", "q"}},
           3);
  // Same size and time but other content on the target: not copied.
  WriteFile(dir.path() + "/t/G/same.bin", "ABC");
  WriteFile(dir.path() + "/t/G/attrs.bin", "xyz");
  WriteFile(dir.path() + "/t/G/grown.bin", "12");
  // With the source's times on these three files, same.bin has nothing left that the rule looks
  // at, and grown.bin differs by its size alone (2 bytes against 4).
  for (auto name : {"same.bin", "attrs.bin", "grown.bin"}) {
    struct stat st{};
    stat((dir.path() + "/s/G/" + name).c_str(), &st);
    SetMtime(dir.path() + "/t/G/" + name, st.st_mtime);
  }
  platform::SetFileAttributes(u"T:\\G\\attrs.bin", FILE_ATTRIBUTE_HIDDEN);
  TorrentFile source(u"S:\\G", u".tor");
  TorrentFile::FileList files;
  BlockList blocks;
  ASSERT_TRUE(source.ReadEntries(files, blocks));
  uint64_t total = 0;
  ASSERT_TRUE(CompareWithFolder(source, u"T:\\G", files, blocks, total));
  // new.bin gives 100000, grown.bin its full 4 bytes and not just the 2 added, and dir/in.bin 1.
  // attrs.bin adds nothing, as its data is not copied.
  EXPECT_EQ(total, 100000u + 4u + 1u);
  for (const auto& f : files) {
    size_t changed_blocks = 0;
    // Block flags lie in one list shared by all files; first_block is where this file's part
    // begins.
    for (uint64_t i = 0; i < f->block_count; ++i) changed_blocks += blocks[f->first_block + i]->changed;
    if (f->path == u"same.bin") {
      EXPECT_FALSE(f->changed);
    }
    // The file is marked although none of its blocks is: a changed file does not imply data to
    // copy.
    if (f->path == u"attrs.bin") {
      EXPECT_TRUE(f->changed);
      EXPECT_EQ(changed_blocks, 0u);
    }
    if (f->path == u"new.bin" || f->path == u"grown.bin") {
      EXPECT_TRUE(f->changed);
      EXPECT_EQ(changed_blocks, f->block_count);
    }
  }
  // The reason for the failure is left on the source TorrentFile.
  EXPECT_FALSE(CompareWithFolder(source, u"", files, blocks, total));
  EXPECT_EQ(source.Error(), ERROR_DIRECTORY);

  std::stop_source stop;
  stop.request_stop();
  source.SetStopToken(stop.get_token());
  // A stop leaves the comparison as an exception, so it cannot be taken for the false of a failed
  // one.
  EXPECT_THROW(CompareWithFolder(source, u"T:\\G", files, blocks, total), TaskStop);
}

// Between two indexes the time must match exactly: 1 second is enough to mark the file, where the
// check on disk allows 2.
TEST(CompareWithIndex, BlockByBlockTable) {
  struct Case {
    const char* what;
    FakeEntry target;
    bool file_changed;
    std::vector<bool> blocks_changed;
    uint64_t bytes;
  };
  FakeEntry src = Entry(u"data\\a.pak", {K, K, 100}, {1, 2, 3});
  // Blocks are compared by position. With more blocks on the target, the third differs (K bytes
  // against 100) and only the source's 100 bytes count; the target's fourth has no source block to
  // mark. With more on the source, the second differs in size and the third has no partner, giving
  // K + 100 = 32868.
  std::vector<Case> cases = {
      {"identical", Entry(u"data\\a.pak", {K, K, 100}, {1, 2, 3}), false, {0, 0, 0}, 0},
      {"case and slash", Entry(u"DATA/A.pak", {K, K, 100}, {1, 2, 3}), false, {0, 0, 0}, 0},
      {"one block differs", Entry(u"data\\a.pak", {K, K, 100}, {1, 9, 3}), true, {0, 1, 0}, K},
      {"time differs by 1 s", Entry(u"data\\a.pak", {K, K, 100}, {1, 2, 3}, 1001), true, {0, 0, 0}, 0},
      {"attributes only", Entry(u"data\\a.pak", {K, K, 100}, {1, 2, 3}, 1000, 0x21), true, {0, 0, 0}, 0},
      {"target has more blocks", Entry(u"data\\a.pak", {K, K, K, 5}, {1, 2, 4, 5}), true, {0, 0, 1}, 100},
      {"source has more blocks", Entry(u"data\\a.pak", {K, 7}, {1, 2}), true, {0, 1, 1}, K + 100},
      {"missing on target", Entry(u"other", {K}, {1}), true, {1, 1, 1}, 2 * K + 100},
  };
  for (auto& c : cases) {
    FakeComparison compared(src, c.target);
    ASSERT_TRUE(compared.Run(zarquin::NameCase::kIgnore)) << c.what;
    EXPECT_EQ(compared.files[0]->changed, c.file_changed) << c.what;
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(compared.blocks[i]->changed, c.blocks_changed[i]) << c.what << " " << i;
    EXPECT_EQ(compared.total, c.bytes) << c.what;
  }
}

// A long file is compared a stretch and a piece at a time: a block that differs at either
// edge of a piece or a stretch, or alone in one, is found, and no other.
TEST(CompareWithIndex, ScatteredBlocksOfALongFile) {
  constexpr size_t kBlocks = 3000;
  // The positions lie around multiples of 32 and 1024 and at both ends of the file. They must stay
  // in ascending order, because the list found below is built that way and compared as a whole.
  const std::vector<size_t> differ = {0, 31, 32, 33, 1023, 1024, 1055, 2047, 2990, kBlocks - 1};
  std::vector<uint32_t> sizes(kBlocks, K);
  sizes.back() = 10;
  std::vector<uint8_t> digests(kBlocks);
  // Digest bytes run from 1 to 200, so the 0xFF put into the other copy can never equal the
  // original.
  for (size_t i = 0; i < kBlocks; ++i) digests[i] = static_cast<uint8_t>(i % 200 + 1);
  std::vector<uint8_t> other = digests;
  for (size_t i : differ) other[i] = 0xFF;
  FakeComparison compared(Entry(u"big.pak", sizes, digests), Entry(u"big.pak", sizes, other));
  ASSERT_TRUE(compared.Run(zarquin::NameCase::kExact));
  std::vector<size_t> found;
  for (size_t i = 0; i < kBlocks; ++i)
    if (compared.blocks[i]->changed) found.push_back(i);
  EXPECT_EQ(found, differ);
  // Nine full blocks and the short last one: 9 * 32768 + 10 = 294922.
  EXPECT_EQ(compared.total, (differ.size() - 1) * K + 10);
  EXPECT_TRUE(compared.files[0]->changed);
}

TEST(CompareWithIndex, FirstOfEqualKeysWinsAndStopRaises) {
  FakeIndex source_fake, target_fake;
  source_fake.entries = {Entry(u"a", {10}, {1})};
  target_fake.entries = {Entry(u"A", {10}, {1}), Entry(u"a", {10}, {2})};
  std::stop_source stop;
  // Only the source carries the stop token, and that is enough to stop a comparison of the two.
  TorrentFile source(u"", u"", stop.get_token()), target(u"", u"");
  Attached x(source, source_fake), y(target, target_fake);
  TorrentFile::FileList files;
  BlockList blocks;
  ASSERT_TRUE(source.ReadEntries(files, blocks));
  uint64_t total = 0;
  ASSERT_TRUE(CompareWithIndex(source, target, files, blocks, total, zarquin::NameCase::kIgnore));
  // With case ignored both target entries match "a"; the first has the same digest, so the second,
  // which differs, was not used.
  EXPECT_FALSE(files[0]->changed);
  // On a case-sensitive target "a" is only "a": the second entry, whose block differs.
  ASSERT_TRUE(source.ReadEntries(files, blocks));
  total = 0;
  ASSERT_TRUE(CompareWithIndex(source, target, files, blocks, total, zarquin::NameCase::kExact));
  EXPECT_TRUE(files[0]->changed);
  EXPECT_EQ(total, 10u);
  stop.request_stop();
  EXPECT_THROW(CompareWithIndex(source, target, files, blocks, total, zarquin::NameCase::kExact),
               TaskStop);
}

// A run holds at most 16 changed blocks that follow each other. An unchanged block ends it, and an
// inline block is a run of its own: "cccicc" gives 3, 1 and 2.
TEST(MergeBlockRuns, RunsOfAtMostSixteenSplitByInlineAndUnchangedBlocks) {
  // Pattern per block: 'c' changed, 'i' changed inline, '.' unchanged.
  struct Case {
    std::string pattern;
    std::vector<std::pair<size_t, int>> runs;  // head position, run_blocks
  } cases[] = {
      {std::string(20, 'c'), {{0, 16}, {16, 4}}},
      {"cccicc", {{0, 3}, {3, 1}, {4, 2}}},
      {"cc.cc", {{0, 2}, {3, 2}}},
      {"i", {{0, 1}}},
  };
  for (const auto& c : cases) {
    TorrentFile::FileList files;
    BlockList blocks;
    auto f = std::make_shared<TorrentFile::FileInfo>();
    f->changed = true;
    f->block_count = c.pattern.size();
    files.push_back(f);
    for (size_t i = 0; i < c.pattern.size(); ++i) {
      // The last block is short, so a run's length cannot be worked out as its count times K: the
      // last 4 of 20 blocks make 3 * 32768 + 100 = 98404 bytes.
      blocks.Append((i + 1 == c.pattern.size()) ? 100 : K, {}, c.pattern[i] == 'i');
      if (c.pattern[i] != '.') blocks.SetChanged(i);
    }
    MergeBlockRuns(files, blocks);
    // Only the first block of a run is checked, as that is where its block count and length are
    // kept.
    for (auto [head, count] : c.runs) {
      EXPECT_EQ(blocks[head]->run_blocks, count) << c.pattern << " @" << head;
      uint32_t expected_len = 0;
      for (int k = 0; k < count; ++k) expected_len += blocks[head + k]->size;
      EXPECT_EQ(blocks[head]->run_length, expected_len) << c.pattern << " @" << head;
    }
  }
}

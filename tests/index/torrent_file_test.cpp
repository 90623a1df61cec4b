/*
 * Checks how a TorrentFile opens an index and how ReadEntries turns it into a file list and one
 * block list shared by all files. One test reads the index of a real game made on disk; the edge
 * cases attach a FakeIndex to a TorrentFile opened on nothing. Failures come in two ways: a
 * missing index or an empty target folder gives false or an error code, while bad paths and stop
 * requests throw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "index/torrent_file.h"
#include "platform/md5.h"
#include "index/task_error.h"
#include "support/fake_index.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

}  // namespace

TEST(ReadEntries, RealIndexFillsBothListsInOrder) {
  TempDir dir;
  ScopedDrives drives({{u'S', dir.path()}});
  // The 65537 bytes of a.bin are two blocks of 32768 and a third of a single byte, and sub/b.bin
  // fills one block exactly.
  MakeGame(dir.path() + "/G",
           {{"a.bin", RandomBytes(65537, 1)}, {"empty.txt", ""}, {"sub/b.bin", RandomBytes(32768, 2)}},
           5);
  TorrentFile t(u"S:\\G", u".tor");
  ASSERT_EQ(t.Error(), 0u);
  TorrentFile::FileList files;
  BlockList blocks;
  ASSERT_TRUE(t.ReadEntries(files, blocks));
  ASSERT_EQ(files.size(), 3u);
  uint64_t expected_first = 0;
  for (const auto& f : files) {
    // Each file's blocks begin right where those of the file before end, without gaps, so
    // first_block is the running sum of the block counts.
    EXPECT_EQ(f->first_block, expected_first) << f->name.size();
    expected_first += f->block_count;
    uint64_t offset = 0;
    for (uint64_t i = 0; i < f->block_count; ++i) {
      const auto& b = blocks[f->first_block + i];
      // Number and offset count from the start of the file, not of the shared list.
      EXPECT_EQ(b->number, i);
      EXPECT_EQ(b->offset, offset);
      // Freshly read, each block is a run of its own; joining them is a later step.
      EXPECT_EQ(b->run_blocks, 1);
      EXPECT_EQ(b->run_length, b->size);
      EXPECT_FALSE(b->changed);
      offset += b->size;
    }
    EXPECT_EQ(offset, f->size);
  }
  EXPECT_EQ(blocks.size(), expected_first);
  // The digest of a block is the MD5 of its bytes.
  auto content = ReadFile(dir.path() + "/G/a.bin");
  for (const auto& f : files) {
    if (f->path != u"a.bin") continue;
    uint8_t md5[16];
    // The third block of a.bin is its last byte, at offset 65536.
    Md5Buffer(content.data() + 65536, 1, md5);
    EXPECT_EQ(0, std::memcmp(md5, blocks[f->first_block + 2]->digest.data(), 16));
  }
}

TEST(ReadEntries, EdgeCasesFromAHandMadeIndex) {
  FakeIndex fake;
  // A file without blocks between two others; a block with neither digest nor data.
  FakeEntry one;
  one.path = u"one";
  one.size = 5;
  one.blocks.resize(1);
  one.blocks[0].size = 5;
  // This block has data but no digest, so the digest checked below has to be worked out from
  // "hello".
  one.blocks[0].data = "hello";
  FakeEntry none;
  none.path = u"none";
  FakeEntry hollow;
  hollow.path = u"hollow";
  hollow.size = 3;
  hollow.blocks.resize(1);
  hollow.blocks[0].size = 3;
  fake.entries = {one, none, hollow};
  TorrentFile t(u"", u"");
  Attached attach(t, fake);
  TorrentFile::FileList files;
  BlockList blocks;
  ASSERT_TRUE(t.ReadEntries(files, blocks));
  ASSERT_EQ(files.size(), 3u);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(files[1]->first_block, 1u);
  // A file without blocks still gets a position, the one where the next file begins; both have
  // first_block 1 here.
  EXPECT_EQ(files[1]->block_count, 0u);
  EXPECT_EQ(files[2]->first_block, 1u);
  EXPECT_TRUE(blocks[0]->inline_data);
  uint8_t md5[16];
  Md5Buffer("hello", 5, md5);
  EXPECT_EQ(0, std::memcmp(md5, blocks[0]->digest.data(), 16));
  // Without a digest the block is taken as inline even though it has no data, and its digest stays
  // all zero.
  EXPECT_TRUE(blocks[1]->inline_data);
  EXPECT_EQ(blocks[1]->digest, (std::array<uint8_t, 16>{}));

  // Reading again into filled lists replaces what they held, so nothing of the three earlier files
  // may remain.
  fake.entries.clear();
  ASSERT_TRUE(t.ReadEntries(files, blocks));
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(blocks.empty());
}

// The library's strings are viewed in place; another implementation's may change or go
// once read (these are its members), so the list keeps copies of its own.
TEST(ReadEntries, PathsAndNamesOfAnotherImplementationAreKeptByTheList) {
  FakeIndex fake;
  FakeEntry a, b;
  a.path = u"dir\\a.bin";
  a.name = u"a.bin";
  b.path = u"b";  // short enough to live inside the string object
  b.name = u"b";
  fake.entries = {a, b};
  TorrentFile t(u"", u"");
  Attached attach(t, fake);
  TorrentFile::FileList files;
  BlockList blocks;
  ASSERT_TRUE(t.ReadEntries(files, blocks));
  // Changed where they lie: a list viewing them would see it.
  for (FakeEntry& e : fake.entries) {
    // Writing over a character keeps the string's buffer where it is, so a list that pointed into
    // it would show the x.
    e.path[0] = u'x';
    e.name[0] = u'x';
  }
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]->path, u"dir\\a.bin");
  EXPECT_EQ(files[0]->name, u"a.bin");
  EXPECT_EQ(files[1]->path, u"b");
  EXPECT_EQ(files[1]->name, u"b");
}

TEST(ReadEntries, PathsThatLeaveTheGameFolderFailTheGame) {
  // One path for each way out: climbing with "..", a drive letter, a leading backslash, an empty
  // part between two backslashes, and no path at all.
  for (std::u16string bad : {u"..\\..\\etc\\passwd", u"C:\\Windows\\x", u"\\abs", u"a\\\\b", u""}) {
    FakeIndex fake;
    FakeEntry e;
    e.path = bad;
    fake.entries = {e};
    TorrentFile t(u"", u"");
    Attached attach(t, fake);
    TorrentFile::FileList files;
    BlockList blocks;
    EXPECT_THROW(t.ReadEntries(files, blocks), TaskError);
  }
  FakeIndex fake;
  fake.folders = {u"ok", u"..\\escape"};
  TempDir dir;
  ScopedDrives drives({{u'T', dir.path()}});
  TorrentFile t(u"", u"");
  Attached attach(t, fake);
  EXPECT_THROW(t.CreateFolders(u"T:\\G"), TaskError);
  // Joined to T:\G, "..\escape" would land beside G in the temporary folder, which is where this
  // looks.
  EXPECT_FALSE(fs::exists(dir.path() + "/escape"));
  EXPECT_FALSE(t.CreateFolders(u""));
  EXPECT_EQ(t.Error(), ERROR_DIRECTORY);
}

TEST(ReadEntries, StopRequestRaisesTaskStop) {
  FakeIndex fake;
  fake.entries.resize(3);
  // The paths must be valid, or the read could throw TaskError for an empty one instead of the
  // TaskStop expected here.
  for (auto& e : fake.entries) e.path = u"f";
  std::stop_source stop;
  stop.request_stop();
  TorrentFile t(u"", u"", stop.get_token());
  Attached attach(t, fake);
  TorrentFile::FileList files;
  BlockList blocks;
  EXPECT_THROW(t.ReadEntries(files, blocks), TaskStop);
}

TEST(TorrentFile, EmptyExtensionOpensTheFptAndMissingIndexReportsError) {
  TempDir dir;
  ScopedDrives drives({{u'S', dir.path()}});
  MakeGame(dir.path() + "/G", {{"x", "y"}}, 9);
  fs::remove(dir.path() + "/G/" + kIndexFolder + "/" + kIndexFolder + ".tor");
  TorrentFile fpt(u"S:\\G", u"");
  EXPECT_EQ(fpt.Error(), 0u);
  ASSERT_NE(fpt.Index(), nullptr);
  // Only the .fpt is left, so reading the id 9 shows that the empty extension led to it.
  EXPECT_EQ(fpt.Index()->GetGameId(), 9u);
  TorrentFile tor(u"S:\\G", u".tor");
  EXPECT_NE(tor.Error(), 0u);
  EXPECT_EQ(tor.Index(), nullptr);
  TorrentFile::FileList files;
  BlockList blocks;
  // Without an open index there is nothing to read, and this is reported as false, not thrown.
  EXPECT_FALSE(tor.ReadEntries(files, blocks));
}

// Round trips through the index library's entry points and slot interfaces: create an
// index of a fixture folder, open it, read every field back and compare it with what the
// file system says; save, reopen, and watch the stamp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "platform/md5.h"
#include "support/temp_dir.h"
#include "zarquin/zarquin.h"
#include "zq_test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using zarquin::TorrentIndex;
using zarquin::TorrentIndexBlock;
using zarquin::TorrentIndexEntry;
using namespace zq_test;

// The generator's sequence is fixed by the standard and each draw is cut to its low byte, so one
// seed gives the same content in every test. Equal content is what lets StampFollowsTheContent
// expect equal stamps.
std::string Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Whether the file system kept the hidden bit (it needs user extended attributes).
bool g_hidden_kept = false;

// Nested folders, empty files, files of exactly 32768, 65536 and 65537 bytes, Chinese
// names, a read-only file, a hidden one, an empty folder.
void MakeFixture(const std::string& game) {
  // At 5 bytes this file is far below the 4096 bytes up to which the round trip expects data to be
  // kept inline.
  WriteFile(game + "/readme.txt", "hello");
  WriteFile(game + "/empty.bin", "");
  WriteFile(game + "/exact32k.bin", Random(32768, 1));
  WriteFile(game + "/exact64k.bin", Random(65536, 2));
  // One byte past two full blocks: (65537 + 32767) / 32768 is 3, so the last block holds a single
  // byte.
  WriteFile(game + "/odd.bin", Random(65537, 3));
  WriteFile(game + "/big.bin", Random(200000, 4));
  // 5000 bytes still fit in one block but exceed 4096, so this file has a digest where a smaller
  // one has inline data.
  WriteFile(game + "/data/sub/deeper/leaf.dat", Random(5000, 5));
  WriteFile(game + "/data/sub/empty_file", "");
  WriteFile(game + "/存档/中文名字.txt", Random(100, 6));
  WriteFile(game + "/ro.txt", "read only");
  // Write permission goes only after the content is written, since the file could not be opened
  // for writing afterwards. TearDown gives it back.
  fs::permissions(game + "/ro.txt", fs::perms::owner_write | fs::perms::group_write |
                                       fs::perms::others_write, fs::perm_options::remove);
  WriteFile(game + "/hidden.txt", "hidden");
  g_hidden_kept = SetStoredAttributes(game + "/hidden.txt", 0x2);
  // No file lies in this folder, so it can reach the index only through the folder list, not as
  // the parent of an entry.
  fs::create_directories(game + "/emptydir");
}

// Turns a path as the index stores it into one the host can open: data\sub\empty_file becomes
// game/data/sub/empty_file. The separators are changed in a copy, so the caller's string stays as
// the index gave it.
std::string HostOfEntry(const std::string& game, const std::u16string& path) {
  std::u16string p = path;
  for (char16_t& c : p)
    if (c == u'\\') c = u'/';
  return game + "/" + Host(p);
}

// The hidden bit is demanded only when MakeFixture managed to store it; elsewhere the expectation
// is just what the file system reports. The check is an EXPECT because an ASSERT cannot be used in
// a function that returns a value.
uint32_t ExpectedAttributes(const std::string& host) {
  uint32_t a = ExpectedFileAttributes(host);
  if (host.ends_with("hidden.txt") && g_hidden_kept) {
    EXPECT_TRUE(a & 0x2) << host;
  }
  return a;
}

// Everything the slots say about an index, as text, for comparing two indexes.
std::string Dump(TorrentIndex* index) {
  std::string out;
  auto stamp = Stamp(index);
  out += "id " + std::to_string(index->GetGameId()) + " stamp ";
  for (uint8_t b : stamp) out += std::to_string(b) + ".";
  out += " folders";
  // GetFolders fills an array the caller supplies, so it must be sized from GetFolderCount first.
  std::vector<const char16_t*> folders(index->GetFolderCount(), nullptr);
  index->GetFolders(folders.data());
  for (auto* f : folders) out += " " + Host(f);
  // One buffer serves every GetPath call; each result is turned into a string by Host before the
  // next entry reuses it.
  char16_t buffer[zarquin::kMaxPath] = {};
  for (uint64_t i = 0; i < index->GetFileCount(); ++i) {
    TorrentIndexEntry* e = index->GetEntry(i);
    out += "\nfile " + Host(e->GetPath(buffer)) + " name " + Host(e->GetName()) + " size " +
           std::to_string(e->GetSize()) + " time " + std::to_string(e->GetWriteTime()) +
           " attr " + std::to_string(e->GetAttributes()) + " blocks " +
           std::to_string(e->GetBlockCount());
    for (uint64_t b = 0; b < e->GetBlockCount(); ++b) {
      uint64_t reserved = 0;
      TorrentIndexBlock* block = index->GetBlock(e, b, &reserved);
      uint8_t digest[16] = {};
      std::vector<uint8_t> data(zarquin::kBlockSize, 0);
      out += " [" + std::to_string(block->GetSize());
      // A block with a digest is written out digit by digit; one without is written as the number
      // of bytes GetData returned. The inline bytes themselves are not in the text, so a
      // comparison of content needs the file bytes as well.
      if (block->GetDigest(digest))
        for (uint8_t d : digest) out += "," + std::to_string(d);
      else
        out += " inline " + std::to_string(block->GetData(data.data()));
      out += "]";
    }
  }
  return out;
}

// Gives each test a fresh game folder with the fixture inside a temporary folder of its own. The
// game sits one level down, so that saved copies and link targets can lie beside it without being
// indexed.
class ZarquinRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = dir_.path() + "/Hero";
    MakeFixture(game_);
  }
  // Runs before the TempDir member is destroyed, so the read-only file does not hinder its removal
  // on systems that refuse to delete such files. The error_code form keeps a missing file from
  // throwing here.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(game_ + "/ro.txt", fs::perms::owner_write, fs::perm_options::add, ec);
  }
  uint32_t Create(uint64_t id = 4242) { return zq_create_torrent(U16(game_).c_str(), id); }

  TempDir dir_;
  std::string game_;
};

TEST_F(ZarquinRoundTrip, EveryFieldReadsBackThroughTheSlots) {
  ASSERT_EQ(Create(), 0u);
  // Creation writes two files with the same bytes, which is why the tests below open either one.
  EXPECT_EQ(ReadBytes(IndexFile(game_, ".tor")), ReadBytes(IndexFile(game_, ".fpt")));
  Opened index(IndexFile(game_, ".fpt"));
  ASSERT_EQ(index.rc(), 0u);
  EXPECT_EQ(index->GetGameId(), 4242u);
  EXPECT_EQ(index->GetFormatVersion(), 1u);
  EXPECT_EQ(index->Verify(), 0u);
  EXPECT_EQ(index->GetFileBytes(), fs::file_size(IndexFile(game_, ".fpt")));

  // A set makes the comparison independent of the order in which the index lists its folders. The
  // game folder itself is not expected among them.
  std::set<std::string> folders;
  std::vector<const char16_t*> list(index->GetFolderCount(), nullptr);
  index->GetFolders(list.data());
  for (uint64_t i = 0; i < list.size(); ++i) {
    folders.insert(Host(list[i]));
    // Both sides are pointers, so this compares addresses: GetFolder must hand out the very string
    // that GetFolders stored, not an equal copy.
    EXPECT_EQ(index->GetFolder(i), list[i]);
  }
  EXPECT_EQ(folders, (std::set<std::string>{"data", "data\\sub", "data\\sub\\deeper",
                                            "emptydir", "存档"}));
  EXPECT_EQ(index->GetFolder(list.size()), nullptr);

  // Every regular file of the fixture, by relative host path.
  std::map<std::string, std::string> files;
  using testing_support::U8Path;
  using testing_support::U8String;
  for (auto& e : fs::recursive_directory_iterator(U8Path(game_))) {
    std::string rel = U8String(fs::relative(e.path(), U8Path(game_)));
    // rfind from position 0 tests for a prefix only. Whatever lies under that name is left out of
    // the expected files, as the index is not to list it.
    if (e.is_regular_file() && rel.rfind("7a3f09c1e5d84b26a0f3c7e9128d5b64", 0) != 0)
      files[rel] = ReadFile(U8String(e.path()));
  }
  // Fatal on purpose: with equal counts here, the size of seen at the end can prove that no file
  // is missing or listed twice.
  ASSERT_EQ(index->GetFileCount(), files.size());

  char16_t buffer[zarquin::kMaxPath] = {};
  uint64_t total_bytes = 0, total_blocks = 0, inline_blocks = 0;
  std::set<std::string> seen;
  for (uint64_t i = 0; i < index->GetFileCount(); ++i) {
    TorrentIndexEntry* e = index->GetEntry(i);
    ASSERT_NE(e, nullptr);
    std::u16string path = e->GetPath(buffer);
    std::string host = HostOfEntry(game_, path);
    // Cuts off the game folder and the slash after it, giving the same form as the keys of files.
    std::string rel = host.substr(game_.size() + 1);
    SCOPED_TRACE(rel);
    ASSERT_TRUE(files.count(rel));
    seen.insert(rel);
    const std::string& content = files[rel];
    ASSERT_TRUE(fs::is_regular_file(U8Path(host)));
    EXPECT_EQ(path.find(u'/'), std::u16string::npos);
    EXPECT_EQ(Host(e->GetName()), U8String(U8Path(host).filename()));
    EXPECT_EQ(e->GetNumber(), i);
    EXPECT_EQ(e->GetSize(), content.size());
    EXPECT_EQ(e->GetWriteTime(), static_cast<uint32_t>(WriteSeconds(host)));
    EXPECT_EQ(e->GetAttributes(), ExpectedAttributes(host));
    // Rounds up to whole blocks: 32768 bytes give 1, 65537 give 3, and an empty file gives 0, so
    // the block loop is skipped for it.
    EXPECT_EQ(e->GetBlockCount(), (content.size() + 32767) / 32768);
    total_bytes += content.size();
    total_blocks += e->GetBlockCount();
    uint64_t offset = 0, entry_inline = 0;
    for (uint64_t b = 0; b < e->GetBlockCount(); ++b) {
      uint64_t reserved = 0;
      TorrentIndexBlock* block = index->GetBlock(e, b, &reserved);
      ASSERT_NE(block, nullptr);
      uint32_t size = block->GetSize();
      // Each block but the last is full. For big.bin the seventh has 200000 - 196608 = 3392 bytes
      // left.
      EXPECT_EQ(size, std::min<uint64_t>(32768, content.size() - offset));
      uint8_t digest[16] = {};
      std::vector<uint8_t> data(zarquin::kBlockSize, 0);
      if (content.size() <= 4096) {
        // Small files keep their data inline, without digest.
        EXPECT_FALSE(block->GetDigest(digest));
        // Fatal because the next line builds a string of size bytes from data, which is only
        // meaningful if that many were delivered.
        ASSERT_EQ(block->GetData(data.data()), size);
        EXPECT_EQ(std::string(data.begin(), data.begin() + size), content.substr(offset, size));
        ++entry_inline;
      } else {
        ASSERT_TRUE(block->GetDigest(digest));
        EXPECT_EQ(block->GetData(data.data()), 0u);
        uint8_t expected[16];
        // The digest covers this block alone, starting at its offset, not the file up to that
        // point.
        Md5Buffer(content.data() + offset, size, expected);
        EXPECT_EQ(std::memcmp(digest, expected, 16), 0);
      }
      offset += size;
    }
    // Together with the size check in the loop, this shows that the blocks cover the file with no
    // gap and nothing left over.
    EXPECT_EQ(offset, content.size());
    EXPECT_EQ(e->GetInlineBlockCount(), entry_inline);
    inline_blocks += entry_inline;
    uint64_t reserved = 0;
    // The index one past the last block yields null. For an empty file that is already block 0.
    EXPECT_EQ(index->GetBlock(e, e->GetBlockCount(), &reserved), nullptr);
  }
  // Each path was found in files and the counts were equal, so an entry listed twice would leave
  // this set too small.
  EXPECT_EQ(seen.size(), files.size());
  EXPECT_EQ(index->GetTotalBytes(), total_bytes);
  EXPECT_EQ(index->GetTotalBlocks(), total_blocks);
  EXPECT_EQ(index->GetInlineBlockCount(), inline_blocks);
  EXPECT_EQ(index->GetEntry(index->GetFileCount()), nullptr);

  // The lookup takes either separator and ignores case here, while the entry found still reports
  // its path with the stored spelling and backslashes.
  TorrentIndexEntry* leaf = index->FindEntry(u"DATA/sub/deeper/LEAF.dat");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(Host(leaf->GetPath(buffer)), "data\\sub\\deeper\\leaf.dat");
  EXPECT_EQ(index->FindEntry(u"nothing"), nullptr);
}

// Every way to save (the plain call, the one with options, null or without the flush of
// its own) writes the same file.
TEST_F(ZarquinRoundTrip, SaveAndReopenKeepsEverything) {
  ASSERT_EQ(Create(), 0u);
  // Each options struct starts with its own size, followed by the flags.
  const ZqSaveOptions plain{sizeof(ZqSaveOptions), 0}, unflushed{sizeof(ZqSaveOptions),
                                                                 ZQ_SAVE_NO_FLUSH};
  const struct {
    const char* name;
    bool ex;
    const ZqSaveOptions* options;
  } saves[] = {{"zq_save_torrent", false, nullptr},
               {"ex, null options", true, nullptr},
               {"ex, flags 0", true, &plain},
               {"ex, no flush", true, &unflushed}};
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    std::string copy = dir_.path() + "/copy.fpt";
    {
      // The inner braces end both Opened objects before the copy is compared and removed.
      Opened index(IndexFile(game_, ".tor"));
      ASSERT_EQ(index.rc(), 0u);
      // Taken before PrepareSave, so anything that preparing or saving altered would show as a
      // difference in the reopened copy.
      std::string before = Dump(index.get());
      index->PrepareSave();
      ASSERT_EQ(save.ex ? zq_save_torrent_ex(U16(copy).c_str(), index.get(), save.options)
                        : zq_save_torrent(U16(copy).c_str(), index.get()),
                0u);
      Opened again(copy);
      ASSERT_EQ(again.rc(), 0u);
      EXPECT_EQ(Dump(again.get()), before);
      EXPECT_EQ(again->Verify(), 0u);
    }
    // What a save writes is the index itself, byte for byte, and no temporary file stays.
    EXPECT_EQ(ReadBytes(copy), ReadBytes(IndexFile(game_, ".tor")));
    size_t entries = 0;
    // Counts what lies beside the game folder. The copy is the one entry allowed, so a leftover
    // temporary file would make it 2.
    for (auto& e : fs::directory_iterator(dir_.path())) entries += e.path() != game_;
    EXPECT_EQ(entries, 1u);
    // The next way of saving must start without a copy; otherwise a save that wrote nothing could
    // pass on the file left by the one before.
    fs::remove(copy);
  }
}

TEST_F(ZarquinRoundTrip, SetGameIdChangesTheIdNotTheStamp) {
  ASSERT_EQ(Create(7), 0u);
  std::string copy = dir_.path() + "/copy.fpt";
  std::array<uint8_t, 16> stamp;
  {
    Opened index(IndexFile(game_, ".fpt"));
    ASSERT_EQ(index.rc(), 0u);
    // Read before the id changes, to be compared with the stamp of the saved copy, which carries
    // id 99 instead of 7.
    stamp = Stamp(index.get());
    index->SetGameId(99);
    index->PrepareSave();
    ASSERT_EQ(zq_save_torrent(U16(copy).c_str(), index.get()), 0u);
  }
  Opened again(copy);
  ASSERT_EQ(again.rc(), 0u);
  EXPECT_EQ(again->GetGameId(), 99u);
  EXPECT_EQ(Stamp(again.get()), stamp);
}

TEST_F(ZarquinRoundTrip, StampFollowsTheContent) {
  // Builds the index anew over the earlier one and reads the stamp from the file. It uses EXPECT
  // since it returns a value, which rules out ASSERT.
  auto stamp_now = [&] {
    EXPECT_EQ(Create(), 0u);
    Opened index(IndexFile(game_, ".fpt"));
    EXPECT_EQ(index.rc(), 0u);
    return Stamp(index.get());
  };
  auto first = stamp_now();
  EXPECT_EQ(stamp_now(), first) << "the same content gives the same stamp";

  // One byte of one file, with its size and time unchanged.
  std::string big = game_ + "/big.bin";
  // Rewriting the file moves its time, and a changed time alone changes the stamp. Putting this
  // value back leaves the content as the only difference.
  int64_t written = WriteSeconds(big);
  std::string content = ReadFile(big);
  std::string changed = content;
  // Flipping the lowest bit is certain to change the byte, whatever it was. Offset 123456 falls in
  // block 3 of the file, so the change is neither in the first nor the last block.
  changed[123456] = static_cast<char>(changed[123456] ^ 1);
  WriteFile(big, changed);
  SetWriteTime(big, written);
  auto after = stamp_now();
  EXPECT_NE(after, first);

  WriteFile(big, content);
  SetWriteTime(big, written);
  // With content and time both restored the first stamp returns, so it depends on the present
  // state and not on the changes in between.
  EXPECT_EQ(stamp_now(), first);

  // A changed time alone is a change of the index as well.
  SetWriteTime(big, written + 10);
  EXPECT_NE(stamp_now(), first);
}

TEST_F(ZarquinRoundTrip, DecompressWritesTheCheckedIndex) {
  ASSERT_EQ(Create(), 0u);
  std::string out = dir_.path() + "/plain.fpt";
  // Takes the index file as input and writes the result to a second path, leaving the source to be
  // compared with it.
  ASSERT_EQ(zq_decompress_torrent(U16(IndexFile(game_, ".tor")).c_str(), U16(out).c_str()), 0u);
  EXPECT_EQ(ReadBytes(out), ReadBytes(IndexFile(game_, ".tor")));
}

TEST_F(ZarquinRoundTrip, SymbolicLinksAreNotIndexed) {
  WriteFile(dir_.path() + "/outside/file", "outside");
  // Both targets lie outside the game folder. The last argument tells a link to a folder from one
  // to a file, and the test is skipped if either cannot be made. Creation is then expected to
  // succeed with the links left out, not to fail.
  if (!testing_support::MakeLink(dir_.path() + "/outside/file", game_ + "/link", false) ||
      !testing_support::MakeLink(dir_.path() + "/outside", game_ + "/dirlink", true))
    GTEST_SKIP() << testing_support::kNoLinks;
  ASSERT_EQ(Create(), 0u);
  Opened index(IndexFile(game_, ".fpt"));
  ASSERT_EQ(index.rc(), 0u);
  EXPECT_EQ(index->FindEntry(u"link"), nullptr);
  EXPECT_EQ(index->FindEntry(u"dirlink"), nullptr);
}

// The callback is a plain function, and its context carries only the answer to return, so what it
// records goes into globals. A test has to reset them before a run.
uint32_t g_calls = 0;
uint64_t g_last_done = 0, g_total = 0;
// Returns the number its context points to: 0 lets the run go on, 1 cancels it. It also checks
// that the progress reported never falls.
uint32_t CountProgress(void* context, uint64_t done, uint64_t total) {
  ++g_calls;
  EXPECT_GE(done, g_last_done);
  g_last_done = done;
  g_total = total;
  return *static_cast<uint32_t*>(context);
}

TEST_F(ZarquinRoundTrip, ProgressReachesTheTotalAndCanCancel) {
  uint32_t answer = 0;
  ZqCreateOptions options{sizeof(ZqCreateOptions), ~0u, CountProgress, &answer, nullptr, 0, 0};
  g_calls = 0;
  g_last_done = 0;
  ASSERT_EQ(zq_create_torrent_ex(U16(game_).c_str(), 1, &options), 0u);
  EXPECT_GE(g_calls, 1u);
  EXPECT_EQ(g_last_done, g_total);
  // The sum of the fixture's file sizes, 368961 bytes; the last two terms are "read only" and
  // "hidden", and the empty files add nothing.
  EXPECT_EQ(g_total, 5u + 32768 + 65536 + 65537 + 200000 + 5000 + 100 + 9 + 6);

  // The index of the first run has to go, or the check at the end would find it and could not tell
  // that the cancelled run left none.
  fs::remove_all(IndexFolder(game_));
  answer = 1;
  // The second run starts counting again from a low value, which the callback would report as a
  // step back if the old figure stayed.
  g_last_done = 0;
  EXPECT_EQ(zq_create_torrent_ex(U16(game_).c_str(), 1, &options), 1223u);
  EXPECT_FALSE(fs::exists(IndexFile(game_, ".fpt")));
}

TEST_F(ZarquinRoundTrip, InlineLimitIsAnOption) {
  ZqCreateOptions options{sizeof(ZqCreateOptions), 0, nullptr, nullptr, nullptr, 0, 0};
  ASSERT_EQ(zq_create_torrent_ex(U16(game_).c_str(), 1, &options), 0u);
  Opened index(IndexFile(game_, ".fpt"));
  ASSERT_EQ(index.rc(), 0u);
  // At limit 0 even the 5 bytes of readme.txt are not kept inline.
  EXPECT_EQ(index->GetInlineBlockCount(), 0u);
  // One more than the block size of 32768, and so refused as a bad argument.
  options.inline_limit = 32769;
  EXPECT_EQ(zq_create_torrent_ex(U16(game_).c_str(), 1, &options), 87u);
}

class ZarquinCreateRefuses : public ::testing::Test {
 protected:
  // Passes a zeroed buffer of 4096 units for the path at fault, so a caller that asks for it gets
  // an empty string if nothing was written there. Returns the result code of the creation.
  uint32_t CreateWithPath(const std::string& folder, std::string* at_fault = nullptr) {
    char16_t buffer[4096] = {};
    ZqCreateOptions options{sizeof(ZqCreateOptions), ~0u, nullptr, nullptr, buffer, 4096, 0};
    uint32_t rc = zq_create_torrent_ex(U16(folder).c_str(), 1, &options);
    if (at_fault != nullptr) *at_fault = Host(buffer);
    return rc;
  }
  TempDir dir_;
};

TEST_F(ZarquinCreateRefuses, NamesThatCannotFormASafePath) {
  std::string game = dir_.path() + "/G";
  WriteFile(game + "/ok.txt", "x");
#ifdef _WIN32
  // The skip returns from the test, so none of the names below are created on Windows.
  GTEST_SKIP() << "Windows names hold neither '\\' nor ':'";
#endif
  // On other systems a backslash is an ordinary character in a file name, but in an index path it
  // separates folders, so this one name would read as a folder and a file.
  WriteFile(game + "/bad\\name.txt", "x");
  std::string at_fault;
  EXPECT_EQ(CreateWithPath(game, &at_fault), 123u);
  EXPECT_EQ(at_fault, game + "/bad\\name.txt");
  EXPECT_FALSE(fs::exists(IndexFile(game, ".fpt")));

  // The first bad name is removed so that the second refusal can only come from the colon.
  fs::remove(game + "/bad\\name.txt");
  WriteFile(game + "/c:colon", "x");
  EXPECT_EQ(CreateWithPath(game), 123u);
}

TEST_F(ZarquinCreateRefuses, PathsLongerThan259Units) {
  std::string game = dir_.path() + "/G";
  std::string a(100, 'a'), b(100, 'b'), c(60, 'c');
  // 100 + 1 + 100 + 1 + 60 = 262, counted from inside the game folder; the length of the temporary
  // path in front does not enter into it.
  WriteFile(game + "/" + a + "/" + b + "/" + c, "x");  // 262 units
  EXPECT_EQ(CreateWithPath(game), 206u);
  // Without this the 262-unit path would still be there and the creation below would be refused
  // again.
  fs::remove_all(game);
  WriteFile(game + "/" + a + "/" + b + "/" + std::string(57, 'c'), "x");  // 259 units
  EXPECT_EQ(CreateWithPath(game), 0u);
}

TEST_F(ZarquinCreateRefuses, MissingFolderOrAFile) {
  EXPECT_EQ(CreateWithPath(dir_.path() + "/none"), 3u);
  WriteFile(dir_.path() + "/file", "x");
  EXPECT_EQ(CreateWithPath(dir_.path() + "/file"), 267u);
}

TEST(ZarquinArguments, NullsAndAFilledPointerAreRefused) {
  zarquin::TorrentIndex* index = nullptr;
  EXPECT_EQ(zq_open_torrent(nullptr, &index), 87u);
  EXPECT_EQ(zq_open_torrent(u"/x", nullptr), 87u);
  // The address of a local variable serves as a pointer that is not null but is no index either.
  // The call must refuse it without following it, and leave it as it was.
  auto* bogus = reinterpret_cast<zarquin::TorrentIndex*>(&index);
  zarquin::TorrentIndex* filled = bogus;
  EXPECT_EQ(zq_open_torrent(u"/x", &filled), 87u);
  EXPECT_EQ(filled, bogus);
#ifdef _WIN32
  // Windows tells a missing folder on the way (ERROR_PATH_NOT_FOUND) from a missing file.
  EXPECT_EQ(zq_open_torrent(u"/nonexistent/file.fpt", &index), 3u);
#else
  EXPECT_EQ(zq_open_torrent(u"/nonexistent/file.fpt", &index), 2u);
#endif
  // The failed opens above must not have stored anything in the caller's pointer.
  EXPECT_EQ(index, nullptr);
  EXPECT_EQ(zq_open_torrent(u"/tmp", &index), 5u);
  EXPECT_EQ(zq_save_torrent(u"/x", nullptr), 87u);
  EXPECT_EQ(zq_save_torrent_ex(u"/x", nullptr, nullptr), 87u);
  EXPECT_EQ(zq_create_torrent(nullptr, 1), 87u);
  EXPECT_EQ(zq_DeleteObsoleteFiles(nullptr, nullptr), 87u);
  EXPECT_EQ(zq_decompress_torrent(nullptr, u"/x"), 87u);
  // Closing null is the one call here that counts as success, so a caller may close without
  // checking first.
  EXPECT_EQ(zq_close_torrent(nullptr), 0u);
}

// The binary contract: the slots sit where the callers' table says, whatever the header's
// declaration order would let a compiler do. Calls go through raw vtable entries.
TEST_F(ZarquinRoundTrip, SlotsSitAtTheirContractedPlaces) {
  ASSERT_EQ(Create(31337), 0u);
  Opened index(IndexFile(game_, ".fpt"));
  ASSERT_EQ(index.rc(), 0u);
  void* self = index.get();
  // Reads the first word of the object as its vtable pointer and takes entry n. This relies on the
  // class layout of the platform's C++ ABI, and the casts below on the object being passed like an
  // ordinary first argument.
  auto slot = [](void* object, int n) { return (*reinterpret_cast<void***>(object))[n]; };
  uint8_t stamp[16] = {};
  reinterpret_cast<void (*)(void*, uint8_t*)>(slot(self, 0))(self, stamp);
  EXPECT_EQ(0, std::memcmp(stamp, Stamp(index.get()).data(), 16));
  EXPECT_EQ(reinterpret_cast<uint64_t (*)(void*)>(slot(self, 1))(self), 31337u);
  // The fixture has five folders, which is also the length of the array handed to slot 11 further
  // down.
  EXPECT_EQ(reinterpret_cast<uint64_t (*)(void*)>(slot(self, 6))(self), 5u);
  EXPECT_EQ(reinterpret_cast<uint64_t (*)(void*)>(slot(self, 7))(self), index->GetFileCount());
  auto* entry = reinterpret_cast<void* (*)(void*, uint64_t)>(slot(self, 8))(self, 0);
  EXPECT_EQ(entry, index->GetEntry(0));
  std::vector<const char16_t*> folders(5, nullptr);
  reinterpret_cast<void (*)(void*, const char16_t**)>(slot(self, 11))(self, folders.data());
  // The array began as nulls, so a value in its last element shows that the call filled it to the
  // end.
  EXPECT_NE(folders[4], nullptr);
  reinterpret_cast<void (*)(void*)>(slot(self, 16))(self);  // PrepareSave

  // The entry of big.bin: slots 0, 2, 3, 5, 6, 7.
  TorrentIndexEntry* big = index->FindEntry(u"big.bin");
  ASSERT_NE(big, nullptr);
  void* e = big;
  EXPECT_EQ(reinterpret_cast<uint32_t (*)(void*)>(slot(e, 0))(e), big->GetAttributes());
  EXPECT_EQ(reinterpret_cast<uint32_t (*)(void*)>(slot(e, 2))(e), big->GetWriteTime());
  char16_t buffer[zarquin::kMaxPath] = {};
  EXPECT_EQ(Host(reinterpret_cast<const char16_t* (*)(void*, char16_t*)>(slot(e, 3))(e, buffer)),
            "big.bin");
  EXPECT_EQ(Host(reinterpret_cast<const char16_t* (*)(void*)>(slot(e, 5))(e)), "big.bin");
  EXPECT_EQ(reinterpret_cast<uint64_t (*)(void*)>(slot(e, 6))(e), 200000u);
  // 200000 bytes need (200000 + 32767) / 32768 = 7 blocks, so the last one has index 6, the one
  // fetched next.
  EXPECT_EQ(reinterpret_cast<uint64_t (*)(void*)>(slot(e, 7))(e), 7u);

  uint64_t reserved = 0;
  auto* b = reinterpret_cast<void* (*)(void*, void*, uint64_t, uint64_t*)>(slot(self, 9))(
      self, e, 6, &reserved);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uint32_t (*)(void*)>(slot(b, 0))(b), 200000u - 6 * 32768);
  std::vector<uint8_t> data(32768, 0);
  // This block belongs to a file above the inline limit, so it delivers no data and, as the last
  // check shows, has a digest.
  EXPECT_EQ(reinterpret_cast<uint32_t (*)(void*, void*)>(slot(b, 1))(b, data.data()), 0u);
  uint8_t digest[16] = {};
  EXPECT_TRUE(reinterpret_cast<bool (*)(void*, uint8_t*)>(slot(b, 2))(b, digest));
}

}  // namespace

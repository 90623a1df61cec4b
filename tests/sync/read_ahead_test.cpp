// The read-ahead across a copy's source files, seen through the calls on the source: what
// is asked for ahead, how many files are held open for it, and that a file it could not
// open is still reported by the reader as that file's failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "index/index_folder.h"
#include "platform/text.h"
#include "support/fault_plan.h"
#include "support/game_drives.h"
#include "support/tree_compare.h"
#include "sync/copy_job.h"

using namespace testing_support;

namespace {

class ReadAheadTest : public GameDrives, public ::testing::Test {
 protected:
  // More small files than the read-ahead holds open (each too big for the index to hold its
  // data), a big file after them and another file after that.
  std::map<std::string, std::string> ManyFiles() {
    std::map<std::string, std::string> files;
    for (int i = 0; i < static_cast<int>(copy::kReadAheadFiles) + 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "a/f%03d.dat", i);
      files[name] = RandomBytes(5000 + 500 * (i % 7), static_cast<uint32_t>(i + 100));
    }
    files["b/big.pak"] = RandomBytes(3 * 1024 * 1024 + 5, 7);
    files["c/after.dat"] = RandomBytes(40000, 8);
    return files;
  }
  // The calls on the source's data files (its index folder left out).
  std::vector<CallLog::Call> DataCalls(const std::vector<CallLog::Call>& calls) {
    std::vector<CallLog::Call> data;
    for (const CallLog::Call& c : calls)
      if (c.path.find(kIndexFolderNameUtf8) == std::string::npos) data.push_back(c);
    return data;
  }
  const std::string kIndexFolderNameUtf8 = platform::ToUtf8(kIndexFolderName);
};

}  // namespace

#ifndef _WIN32
TEST_F(ReadAheadTest, LaterFilesAreAskedForBeforeTheReaderGetsThereWithBoundedOpenFiles) {
  MakeGame(Src("G"), ManyFiles(), 41);
  CallLog log(Src("G"));
  auto entry = Entry("G", 41);
  ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
  ASSERT_TRUE(SameGame(Src("G"), Dst("G")));
  const std::vector<CallLog::Call> calls = DataCalls(log.Calls());

  std::map<std::string, int> opens;
  std::set<std::string> open_now, asked, read;
  std::vector<std::string> read_order;
  size_t most_open = 0;
  int read_without_asking = 0;
  for (const CallLog::Call& c : calls) {
    switch (c.op) {
      case platform::SysOp::Open:
        ++opens[c.path];
        open_now.insert(c.path);
        most_open = std::max(most_open, open_now.size());
        break;
      case platform::SysOp::Close: open_now.erase(c.path); break;
      case platform::SysOp::ReadAhead: asked.insert(c.path); break;
      case platform::SysOp::Read:
        if (read.insert(c.path).second) {
          read_order.push_back(c.path);
          if (asked.count(c.path) == 0) ++read_without_asking;
        }
        break;
      default: break;
    }
  }
  // Each source file is opened once (the read-ahead hands its file to the reader) and
  // closed again; never more held open than the bound, the reader's own file included.
  ASSERT_EQ(opens.size(), ManyFiles().size());
  for (const auto& [path, count] : opens) EXPECT_EQ(count, 1) << path;
  EXPECT_TRUE(open_now.empty()) << open_now.size() << " source files left open";
  EXPECT_LE(most_open, copy::kReadAheadFiles);
  EXPECT_GT(most_open, copy::kReadAheadFiles / 2) << "the read-ahead held few files";
  // Every file read from the disk but the first was asked for before the reader got to it
  // (a file whose data the index holds is not read, and not asked for).
  ASSERT_GT(read_order.size(), copy::kReadAheadFiles);
  EXPECT_EQ(read_without_asking, 1);
  EXPECT_EQ(asked.count(read_order.front()), 0u);
  for (const std::string& path : asked) EXPECT_EQ(read.count(path), 1u) << path << " asked for, never read";
}

TEST_F(ReadAheadTest, AnUpdateAsksOnlyForTheFilesItCopies) {
  std::map<std::string, std::string> files = ManyFiles();
  MakeGame(Src("G"), files, 42);
  ASSERT_EQ(Sync(Entry("G", 42)), Synced);
  // Only the two files are written again (the others keep their times, however long the
  // first sync took), and the index made anew.
  std::string big = files["b/big.pak"];
  big[40 * 32768 + 3] ^= 0x5A;
  WriteFile(Src("G/a/f010.dat"), RandomBytes(3000, 9001));
  WriteFile(Src("G/b/big.pak"), big);
  ASSERT_EQ(CreateIndex(Src("G"), 42), 0u);

  CallLog log(Src("G"));
  auto entry = Entry("G", 42);
  ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
  ASSERT_TRUE(SameGame(Src("G"), Dst("G")));
  std::set<std::string> touched;
  for (const CallLog::Call& c : DataCalls(log.Calls()))
    if (c.op == platform::SysOp::Open || c.op == platform::SysOp::ReadAhead ||
        c.op == platform::SysOp::Read)
      touched.insert(std::filesystem::path(c.path).filename().string());
  EXPECT_EQ(touched, (std::set<std::string>{"f010.dat", "big.pak"}));
}
#endif

// A file that cannot be opened when the read-ahead gets to it fails the game with that
// file's read failure once the reader reaches it, on every system.
TEST_F(ReadAheadTest, AFileThatDoesNotOpenAheadFailsTheGameAsThatFilesReadFailure) {
  MakeGame(Src("G"), ManyFiles(), 43);
  const std::string victim = Src("G/a/f020.dat");
  FaultPlan plan({platform::SysOp::Open, victim, ""}, 1, FaultPlan::Fail(EACCES));
  auto entry = Entry("G", 43);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_TRUE(plan.Acted());
  EXPECT_NE(Utf8(entry->GetErrorText()).find("f020.dat"), std::string::npos)
      << Utf8(entry->GetErrorText());
}

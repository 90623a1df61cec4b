// The barred list's file: what it reads, what it writes, and what a reader meets while
// other programs edit it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "game/barred_games.h"
#include "platform/host_file.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Status = BarredRead::Status;

namespace {

class BarredGamesTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir.path() + "/config/plexor/barred-games"; }
  // The names in the list's folder, the list's own file and its lock file included.
  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/config/plexor"))
      names.insert(entry.path().filename().string());
    return names;
  }
  TempDir dir;
  BarredGames list{Path()};
};

}  // namespace

// What a file may hold, as a hand or another editor leaves it: ids anywhere between blanks,
// Windows line ends, a byte order mark, comments; everything else is a bad line, named by
// its number, and the ids around it still count.
TEST(BarredListTextTest, ReadsIdsAndNamesTheLinesThatAreNone) {
  struct Case {
    std::string text;
    std::set<uint32_t> ids;
    std::vector<size_t> bad_lines;
  } cases[] = {
      {"", {}, {}},
      {"12\n7\n", {7, 12}, {}},
      {"12", {12}, {}},  // no line end after the last id
      {"\xEF\xBB\xBF" "5\r\n6\r\n", {5, 6}, {}},
      {"  9 \t\n\n# 10\n#x\n9\n", {9}, {}},
      {"3\nabc\n4\n0\n4294967296\n-2\n", {3, 4}, {2, 4, 5, 6}},
      {std::string("1\n2\0" "3\n", 6), {1}, {2}},  // a NUL inside a line
      {"\x89PNG\r\n\x1a\n", {}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BarredRead read = ParseBarredList(c.text, "/cfg/barred-games");
    EXPECT_EQ(read.ids, c.ids);
    EXPECT_EQ(read.bad_lines, c.bad_lines);
    EXPECT_EQ(read.status, c.bad_lines.empty() ? Status::kRead : Status::kDamaged);
    if (!c.bad_lines.empty()) {
      EXPECT_NE(read.problem.find(u"[/cfg/barred-games]"), std::u16string::npos);
      EXPECT_NE(read.problem.find(u"不是游戏编号"), std::u16string::npos);
    }
  }
  // Many bad lines: the first few by number, then how many in all.
  std::string many;
  for (int i = 0; i < 12; ++i) many += "x\n";
  BarredRead read = ParseBarredList(many, "/l");
  EXPECT_NE(read.problem.find(u"第 1、2、3、4、5 等共 12 行"), std::u16string::npos);
}

// Bar, allow, read back; the folder is made on the first edit; an edit that changes
// nothing leaves the file alone.
TEST_F(BarredGamesTest, EditsRoundTripThroughTheFile) {
  BarredRead empty = list.Read();
  EXPECT_EQ(empty.status, Status::kMissing);
  EXPECT_TRUE(empty.ids.empty());
  EXPECT_TRUE(empty.problem.empty());

  BarredEdit first = list.Edit({4294967295u, 3, 1}, {});
  ASSERT_TRUE(first.saved) << platform::ToUtf8(first.problem);
  EXPECT_EQ(first.barred, (std::set<uint32_t>{1, 3, 4294967295u}));
  EXPECT_TRUE(first.allowed.empty());
  EXPECT_EQ(ReadFile(Path()), FormatBarredList({1, 3, 4294967295u}));
  BarredRead read = list.Read();
  EXPECT_EQ(read.status, Status::kRead);
  EXPECT_EQ(read.ids, (std::set<uint32_t>{1, 3, 4294967295u}));

  // Allowing one that is not barred changes nothing for it; an id both barred and allowed
  // in one edit ends barred.
  BarredEdit second = list.Edit({8}, {1, 99, 8});
  ASSERT_TRUE(second.saved);
  EXPECT_EQ(second.barred, (std::set<uint32_t>{8}));
  EXPECT_EQ(second.allowed, (std::set<uint32_t>{1}));
  EXPECT_EQ(second.ids, (std::set<uint32_t>{3, 8, 4294967295u}));
  EXPECT_EQ(list.Read().ids, second.ids);

  // A note added by hand shows whether the file was written anew.
  WriteFile(Path(), ReadFile(Path()) + "# noted by hand\n");
  const std::string before = ReadFile(Path());
  BarredEdit idle = list.Edit({3}, {5});
  EXPECT_TRUE(idle.saved);
  EXPECT_TRUE(idle.barred.empty() && idle.allowed.empty());
  EXPECT_EQ(ReadFile(Path()), before);
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"barred-games", "barred-games.lock"}));
}

// A damaged file: the ids that can be read count, and an edit keeps the lines it could not
// read, as comments, so that nothing a hand wrote there is lost.
TEST_F(BarredGamesTest, ADamagedFileKeepsItsReadableIdsThroughAnEdit) {
  WriteFile(Path(), "5\n1O\n6\n\x01\x02garbage\n");
  BarredRead read = list.Read();
  EXPECT_EQ(read.status, Status::kDamaged);
  EXPECT_EQ(read.ids, (std::set<uint32_t>{5, 6}));
  EXPECT_EQ(read.bad_lines, (std::vector<size_t>{2, 4}));

  BarredEdit edit = list.Edit({7}, {5});
  ASSERT_TRUE(edit.saved);
  EXPECT_NE(edit.problem.find(u"已损坏"), std::u16string::npos);  // said once more
  EXPECT_EQ(edit.ids, (std::set<uint32_t>{6, 7}));
  const std::string text = ReadFile(Path());
  EXPECT_NE(text.find("# 无法识别: 1O\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# 无法识别: \x01\x02garbage\n"), std::string::npos) << text;
  BarredRead again = list.Read();
  EXPECT_EQ(again.status, Status::kRead);
  EXPECT_EQ(again.ids, (std::set<uint32_t>{6, 7}));
}

// A file that cannot be read counts as an empty list and says why; an edit does not write
// over it, since the ids in it may only be out of reach for now.
TEST_F(BarredGamesTest, AnUnreadableFileCountsAsEmptyAndIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::string contents;  // "" for a folder at the list's place
  } cases[] = {
      {"a folder at its place", ""},
      {"a file too large to be a list", std::string(4u << 20, '1') + "\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/odd" + std::to_string(++n) + "/barred-games";
    if (c.contents.empty()) {
      fs::create_directories(path);
    } else {
      WriteFile(path, c.contents);
    }
    BarredGames odd(path);
    BarredRead read = odd.Read();
    EXPECT_EQ(read.status, Status::kUnreadable);
    EXPECT_TRUE(read.ids.empty());
    EXPECT_NE(read.problem.find(u"无法读取禁止同步列表[" + platform::FromUtf8(path) + u"]"),
              std::u16string::npos)
        << platform::ToUtf8(read.problem);
    EXPECT_NE(read.problem.find(u"按空列表处理"), std::u16string::npos);

    BarredEdit edit = odd.Edit({9}, {});
    EXPECT_FALSE(edit.saved);
    EXPECT_NE(edit.problem.find(u"未作修改"), std::u16string::npos);
    if (c.contents.empty()) {
      EXPECT_TRUE(fs::is_directory(path));
    } else {
      EXPECT_EQ(fs::file_size(path), c.contents.size());
    }
  }
}

#ifndef _WIN32
// A write that fails (here: past the process's file size limit, as a full disk would) leaves
// the old file whole and no temporary file behind.
TEST_F(BarredGamesTest, AFailedWriteLeavesTheOldFileAsItWas) {
  ASSERT_TRUE(list.Edit({1, 2}, {}).saved);
  const std::string before = ReadFile(Path());
  BarredEdit edit;
  {
    // No file of this process may grow past 16 bytes meanwhile; the write fails with EFBIG
    // instead of the signal that would end the process.
    struct sigaction ignore{}, old_action{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
    struct rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    edit = list.Edit({3}, {1});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
  }
  EXPECT_FALSE(edit.saved);
  EXPECT_NE(edit.problem.find(u"未能保存"), std::u16string::npos) << platform::ToUtf8(edit.problem);
  EXPECT_NE(edit.problem.find(u"文件大小超出允许的限度"), std::u16string::npos);
  EXPECT_EQ(edit.ids, (std::set<uint32_t>{1, 2}));
  EXPECT_EQ(ReadFile(Path()), before);
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"barred-games", "barred-games.lock"}));
}
#endif

// The list's folder cannot be made (a file stands where it should be): nothing is saved,
// and the edit says where.
TEST_F(BarredGamesTest, AnEditWithoutItsFolderSaysSo) {
  WriteFile(dir.path() + "/config", "a file, not a folder");
  BarredEdit edit = list.Edit({1}, {});
  EXPECT_FALSE(edit.saved);
  EXPECT_NE(edit.problem.find(u"禁止同步列表[" + platform::FromUtf8(Path()) + u"]未能保存"),
            std::u16string::npos)
      << platform::ToUtf8(edit.problem);
  EXPECT_EQ(list.Read().status, Status::kMissing);
}

// Programs that edit at once lose none of each other's changes, and a reader meanwhile
// always finds a whole file: here only bars happen, so each read holds every id the read
// before it held.
TEST_F(BarredGamesTest, EditorsAtOnceLoseNothingAndReadersFindWholeFiles) {
  constexpr int kWriters = 4;
  constexpr uint32_t kEach = 40;
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::string reader_fault;
  std::thread reader([&] {
    std::set<uint32_t> seen;
    while (writing.load() && reader_fault.empty()) {
      BarredRead read = BarredGames(Path()).Read();
      ++reads;
      if (!read.Whole()) {
        reader_fault = "a read met a damaged file: " + platform::ToUtf8(read.problem);
      } else if (!std::includes(read.ids.begin(), read.ids.end(), seen.begin(), seen.end())) {
        reader_fault = "a read lost ids an earlier read had";
      }
      seen = read.ids;
#ifdef _WIN32
      // Windows replaces no file that is open, and the editors try again until it is not:
      // this reader leaves them moments between its reads, as any real one does.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failed_edits{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      BarredGames own(Path());
      for (uint32_t i = 1; i <= kEach; ++i)
        if (!own.Edit({w * 1000 + i}, {}).saved) ++failed_edits;
    });
  }
  for (auto& t : writers) t.join();
  writing = false;
  reader.join();
  EXPECT_EQ(reader_fault, "");
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(failed_edits.load(), 0);
  BarredRead end = list.Read();
  EXPECT_EQ(end.status, Status::kRead);
  EXPECT_EQ(end.ids.size(), kWriters * kEach);
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"barred-games", "barred-games.lock"}));
}

// An edit waits for another program's edit to end, and gives up, saying so, when it does
// not end in time.
TEST_F(BarredGamesTest, AnEditWaitsForTheLockOrGivesUp) {
  ASSERT_TRUE(list.Edit({1}, {}).saved);
  platform::HostFileLock other;
  ASSERT_EQ(other.Lock(list.LockPath(), std::chrono::milliseconds(0)), 0u);
  BarredEdit refused = list.Edit({2}, {}, std::chrono::milliseconds(100));
  EXPECT_FALSE(refused.saved);
  EXPECT_NE(refused.problem.find(u"另一个程序正在修改"), std::u16string::npos);
  EXPECT_EQ(list.Read().ids, (std::set<uint32_t>{1}));

  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    other.Unlock();
  });
  BarredEdit waited = list.Edit({2}, {}, std::chrono::seconds(20));
  release.join();
  EXPECT_TRUE(waited.saved) << platform::ToUtf8(waited.problem);
  EXPECT_EQ(list.Read().ids, (std::set<uint32_t>{1, 2}));
}

// Only a game the scan left waiting becomes barred (an up-to-date one too for a run that
// reads every target through); a game that failed or ended keeps its state.
TEST(ApplyBarredListTest, BarsOnlyGamesThatWouldBeSynced) {
  struct Case {
    SyncState state;
    bool up_to_date_too;
    SyncState expected;
  } cases[] = {
      {Waiting, false, Excluded},   {UpToDate, false, UpToDate}, {UpToDate, true, Excluded},
      {Failed, true, Failed},       {Synced, true, Synced},      {Excluded, false, Excluded},
  };
  for (const auto& c : cases) {
    auto barred = std::make_shared<SyncData>(7, u"B", u"S:\\B", u"T:\\B");
    auto other = std::make_shared<SyncData>(8, u"F", u"S:\\F", u"T:\\F");
    barred->SetState(c.state);
    other->SetState(c.state);
    size_t changed = ApplyBarredList({barred, nullptr, other}, {7, 9}, c.up_to_date_too);
    EXPECT_EQ(barred->GetState(), c.expected) << c.state;
    EXPECT_EQ(other->GetState(), c.state) << c.state;
    EXPECT_EQ(changed, c.expected != c.state ? 1u : 0u);
  }
}

#ifndef _WIN32
// The list lives in the user's config folder as the XDG rules place it.
TEST(BarredGamesPathTest, FollowsTheConfigFolder) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  struct Case {
    const char* xdg;
    const char* home;
    std::string path;
  } cases[] = {
      {"/cfg", "/home/a", "/cfg/plexor/barred-games"},
      {"/cfg/", "/home/a", "/cfg/plexor/barred-games"},
      {"relative", "/home/a", "/home/a/.config/plexor/barred-games"},
      {nullptr, "/home/a", "/home/a/.config/plexor/barred-games"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(BarredGames::DefaultPath(), c.path);
    EXPECT_EQ(BarredGames().path(), c.path);
  }
  old_xdg ? setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
  // Without a config folder nothing can be kept, and the user is told.
  BarredGames nowhere{std::string()};
  EXPECT_EQ(nowhere.Read().status, Status::kUnreadable);
  EXPECT_FALSE(nowhere.Edit({1}, {}).saved);
}
#endif

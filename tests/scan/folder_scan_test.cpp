#include <gtest/gtest.h>

#include "platform/entries.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/fault_hook.h"
#include "platform/text.h"
#include "scan/folder_scan.h"
#include "support/game_drives.h"
#include "support/temp_dir.h"
#include "platform/job_thread.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Found {
  uint32_t id;
  std::u16string source, target;
  SyncState state;
};

std::vector<Found> RunScan(char16_t source, int depth, char16_t target, bool* complete = nullptr,
                       uint64_t* progress = nullptr) {
  FolderScan scan(source, depth);
  std::vector<SyncDataPtr> list;
  bool done = scan.Scan(target, list);
  if (complete) *complete = done;
  if (progress) *progress = scan.GetProgress();
  std::vector<Found> out;
  for (const auto& e : list) out.push_back({e->game_id, e->source_path, e->target_path, e->GetState()});
  return out;
}

}  // namespace

// S: and T: are mapped to root/s and root/t; a test maps other letters for itself.
class FolderScanTest : public GameDrives, public ::testing::Test {
 protected:
  void Game(const std::string& relative, uint64_t id, const std::string& content = "data") {
    MakeGame(root + "/" + relative, {{"game.bin", content}}, id);
  }
};

TEST_F(FolderScanTest, WalkOrderSkipsAndStates) {
  if (platform::ProbeHostNameCase(root) == zarquin::NameCase::kIgnore)
    GTEST_SKIP() << "\"Windows\" and \"windows\" are one folder on this file system";
  Game("s/Games/Zed", 10);          // met last in walk order, smallest id
  Game("s/Games/Alpha", 30);
  Game("s/Games/Beta", 30);         // the same id again: left out
  Game("s/Hero", 5);                // at depth 2: listed, never tested
  Game("s/Windows/Game", 40);       // below a skipped root name
  Game("s/windows/Game", 41);       // the lower-case name is walked into
  Game("s/Program Files/Game", 42);
  Game("s/Games/NotAGame/x", 43);   // too deep
  fs::create_directories(root + "/s/Games/Empty");
  // Target: Zed identical (UpToDate); Alpha with other content (Waiting).
  fs::create_directories(root + "/t/Games");
  fs::copy(root + "/s/Games/Zed", root + "/t/Games/Zed", fs::copy_options::recursive);
  Game("t/Games/Alpha", 30, "other");

  FolderScan scan(u's', 3);
  std::vector<SyncDataPtr> walk;
  ASSERT_TRUE(scan.Scan(u't', walk));  // lower-case letters work as upper case
  ASSERT_EQ(walk.size(), 3u);
  EXPECT_EQ(walk[0]->game_id, 30u);  // Games\Alpha first in walk order
  EXPECT_EQ(walk[0]->source_path, u"S:\\Games\\Alpha");
  EXPECT_EQ(walk[0]->target_path, u"T:\\Games\\Alpha");
  EXPECT_EQ(walk[0]->game_name, u"Alpha");
  EXPECT_EQ(walk[0]->GetState(), Waiting);
  EXPECT_EQ(walk[1]->game_id, 10u);
  EXPECT_EQ(walk[1]->GetState(), UpToDate);
  EXPECT_EQ(walk[2]->game_id, 41u);
  EXPECT_EQ(walk[2]->source_path, u"S:\\windows\\Game");

  auto sorted = RunScanJob(std::make_shared<FolderScan>(u'S', 3), u'T');
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0]->game_id, 10u);
  EXPECT_EQ(sorted[1]->game_id, 30u);
  EXPECT_EQ(sorted[2]->game_id, 41u);
}

TEST_F(FolderScanTest, DepthAndMissingDrives) {
  Game("root", 7);                       // a drive root that is a game itself
  Game("deep/Apps/Windows/Game", 8);     // "Windows" below the root's children is walked
  ScopedDrives drives({{u'R', root + "/root"},
                       {u'P', root + "/deep"},
                       {u'T', root + "/t"},
                       {u'Q', root + "/missing"}});
  struct Case {
    char16_t source;
    int depth;
    char16_t target;
    size_t games;
    bool complete;
  } cases[] = {
      {u'R', 1, u'T', 1, true}, {u'R', 0, u'T', 0, true}, {u'R', -3, u'T', 0, true},
      {u'P', 4, u'T', 1, true}, {u'P', 3, u'T', 0, true}, {u'R', 1, u'Q', 0, false},
      {u'Q', 3, u'T', 0, false}, {u'R', 1, u'Z', 0, false},
  };
  for (const auto& c : cases) {
    bool complete = false;
    uint64_t progress = 0;
    auto found = RunScan(c.source, c.depth, c.target, &complete, &progress);
    EXPECT_EQ(found.size(), c.games) << char(c.source) << c.depth;
    EXPECT_EQ(complete, c.complete) << char(c.source) << c.depth;
    if (c.complete && c.depth <= 1) {
      EXPECT_EQ(progress, FolderScan::kWholeRange);
    }
    if (!c.complete) {
      EXPECT_EQ(progress, 0u);
    }
  }
  auto root = RunScan(u'R', 1, u'T');
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].target, u"T:\\");
}

TEST_F(FolderScanTest, ProgressNeverPassesTheWholeRange) {
  for (int i = 0; i < 7; ++i) Game("s/G" + std::to_string(i) + "/game", 100 + i);
  uint64_t progress = 0;
  auto found = RunScan(u'S', 3, u'T', nullptr, &progress);
  EXPECT_EQ(found.size(), 7u);
  EXPECT_LE(progress, FolderScan::kWholeRange);
  EXPECT_GE(progress, FolderScan::kWholeRange - 7);  // integer division loses a little
}

TEST_F(FolderScanTest, StopEndsTheWalkWithThePartialList) {
  Game("s/A/game", 1);
  Game("s/B/game", 2);
  std::atomic<bool> reached{false};
  std::string slow = root + "/s/B";
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    if (op == platform::SysOp::ListDir && path && slow == path) {
      reached = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return 0;
  });
  Thread::JobThread<std::vector<SyncDataPtr>> worker;
  auto scan = std::make_shared<FolderScan>(u'S', 3);
  worker.Start([scan](std::stop_token stop) { return RunScanJob(scan, u'T', std::move(stop)); });
  while (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.Stop();
  platform::SetFaultHook(nullptr);
  auto list = worker.Take();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->game_id, 1u);
}

TEST_F(FolderScanTest, UnreadableFoldersAreSkippedWithoutStoppingTheWalk) {
  Game("s/A/good", 1);
  Game("s/B/game", 3);
  // A symbolic-link loop below the root: the depth bounds the walk.
  fs::create_directories(root + "/s/L");
  PLEXOR_LINK_OR_SKIP(root + "/s", root + "/s/L/loop", true);
  std::string unreadable = root + "/s/B";
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    return (op == platform::SysOp::ListDir && path && unreadable == path) ? EACCES : 0;
  });
  bool complete = false;
  auto found = RunScan(u'S', 3, u'T', &complete);
  platform::SetFaultHook(nullptr);
  EXPECT_TRUE(complete);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 1u);
}

// A folder with an index folder whose index cannot be used is listed as a failed game
// without an id, each one of them, so that neither the window nor the command line takes
// the old target for an up-to-date one.
TEST_F(FolderScanTest, UnusableIndexesAreListedAsFailedGamesWithoutAnId) {
  const std::string index = std::string("/") + kIndexFolder + "/" + kIndexFolder;
  Game("s/G/good", 1);
  Game("s/G/corrupt", 2);
  WriteFile(root + "/s/G/corrupt" + index + ".fpt", "garbage");
  Game("s/G/no-tor", 3);
  fs::remove(root + "/s/G/no-tor" + index + ".tor");
  Game("s/G/no-fpt", 4);
  fs::remove(root + "/s/G/no-fpt" + index + ".fpt");
  Game("s/G/wide", 4294967296ull);         // would read as id 0
  Game("s/G/wide-one", 4294967297ull);     // would read as id 1, a duplicate of good
  Game("s/G/widest", 4294967295ull);       // the largest id that fits
  fs::create_directories(root + "/s/G/plain");  // no index folder: no game at all
  WriteFile(root + "/s/G/plain/file", "x");
  // A file where the index folder belongs: no index folder, no game.
  WriteFile(root + "/s/G/index-is-a-file/" + kIndexFolder, "x");
  auto scan = std::make_shared<FolderScan>(u'S', 3);
  auto list = RunScanJob(scan, u'T');

  std::map<std::u16string, SyncDataPtr> by_folder;
  for (const auto& e : list) by_folder[e->source_path] = e;
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(by_folder.count(u"S:\\G\\plain"), 0u);
  EXPECT_EQ(by_folder.count(u"S:\\G\\index-is-a-file"), 0u);
  EXPECT_EQ(by_folder.at(u"S:\\G\\good")->game_id, 1u);
  EXPECT_EQ(by_folder.at(u"S:\\G\\good")->GetState(), Waiting);
  EXPECT_EQ(by_folder.at(u"S:\\G\\widest")->game_id, 4294967295u);
  struct Case {
    std::u16string folder, text;
  } cases[] = {
      {u"S:\\G\\corrupt", u"索引文件已损坏:[S:\\G\\corrupt]"},
      {u"S:\\G\\no-tor", u"索引文件已损坏:[S:\\G\\no-tor]"},
      {u"S:\\G\\no-fpt", u"索引文件已损坏:[S:\\G\\no-fpt]"},
      {u"S:\\G\\wide", u"游戏编号4294967296超出范围:[S:\\G\\wide]"},
      {u"S:\\G\\wide-one", u"游戏编号4294967297超出范围:[S:\\G\\wide-one]"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(by_folder.count(c.folder), 1u) << platform::ToUtf8(c.folder);
    const SyncDataPtr& e = by_folder.at(c.folder);
    EXPECT_EQ(e->game_id, 0u);
    EXPECT_EQ(e->GetState(), Failed);
    EXPECT_EQ(e->GetErrorText(), c.text);
    EXPECT_EQ(e->target_path, u"T" + c.folder.substr(1));
  }
}

// A library large enough to be looked at by several threads: every game comes out in walk
// order with the state its own target gives it, whichever thread looked at it, and of two
// games with one id the first in walk order stays. A target is up to date only with a real
// index folder holding both files of its own, no mark of a begun sync and the same stamp.
TEST_F(FolderScanTest, ALibraryLookedAtSideBySideKeepsWalkOrderAndEveryTargetCheck) {
  const std::string index = std::string("/") + kIndexFolder;
  const std::string files = index + "/" + kIndexFolder;
  enum Target { kSame, kNone, kRefused, kOtherStamp, kMarked, kLinkedFolder, kLinkedFpt, kNoTor };
  const Target kinds[] = {kSame,   kNone,         kRefused,   kOtherStamp,
                          kMarked, kLinkedFolder, kLinkedFpt, kNoTor};
  const int kGames = 48;
  auto name = [](int i) { return "G" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 0; i < kGames; ++i) {
    // G40 carries G07's id: met later in walk order, it is left out.
    const uint64_t id = i == 40 ? 107 : 100 + i;
    Game("s/" + name(i), id);
    const std::string target = root + "/t/" + name(i);
    switch (kinds[i % 8]) {
      case kNone:
        break;
      case kOtherStamp:
        Game("t/" + name(i), id, "other");
        break;
      default:
        fs::copy(root + "/s/" + name(i), target, fs::copy_options::recursive);
    }
    switch (kinds[i % 8]) {
      case kRefused:
        WriteFile(target + files + ".fpt", "cut short");
        break;
      case kMarked:
        WriteFile(target + files + ".fpt-syncing", "");
        break;
      case kLinkedFolder:
        fs::rename(target + index, target + "/elsewhere");
        PLEXOR_LINK_OR_SKIP(target + "/elsewhere", target + index, true);
        break;
      case kLinkedFpt:
        fs::rename(target + files + ".fpt", target + "/fpt-elsewhere");
        PLEXOR_LINK_OR_SKIP(target + "/fpt-elsewhere", target + files + ".fpt", false);
        break;
      case kNoTor:
        fs::remove(target + files + ".tor");
        break;
      default:
        break;
    }
  }
  FolderScan scan(u'S', 2);
  std::vector<SyncDataPtr> list;
  ASSERT_TRUE(scan.Scan(u'T', list));
  EXPECT_EQ(scan.GetProgress(), FolderScan::kWholeRange - FolderScan::kWholeRange % kGames);
  ASSERT_EQ(list.size(), static_cast<size_t>(kGames - 1));
  size_t at = 0;
  for (int i = 0; i < kGames; ++i) {
    if (i == 40) continue;
    SCOPED_TRACE(name(i));
    const SyncDataPtr& e = list[at++];
    EXPECT_EQ(e->source_path, platform::FromUtf8("S:\\" + name(i)));
    EXPECT_EQ(e->game_id, 100u + i);
    EXPECT_EQ(e->GetState(), kinds[i % 8] == kSame ? UpToDate : Waiting);
  }
}

// A stop while the games of a level are looked at side by side ends the scan with the games
// of the folders before the first one not looked at, in walk order, and nothing after it.
TEST_F(FolderScanTest, AStopAmongFoldersLookedAtSideBySideKeepsAPrefixOfTheWalk) {
  const int kGames = 40;
  for (int i = 0; i < kGames; ++i) Game("s/G" + std::to_string(100 + i), 100 + i);
  std::stop_source stop;
  const std::string stop_at = root + "/s/G120", games = root + "/s/G";
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    if (op != platform::SysOp::Stat || path == nullptr) return 0;
    const std::string looked_at(path);
    if (looked_at.rfind(stop_at, 0) == 0) {
      stop.request_stop();
    } else if (looked_at.rfind(games, 0) == 0 &&
               std::stoi(looked_at.substr(games.size(), 3)) > 120) {
      // A folder after G120 is looked at only once the stop is asked for: however the
      // threads are scheduled (one may be held up before its look at G120 while the others
      // take every folder after it), the walk cannot have looked at all of them first.
      for (int waited = 0; !stop.stop_requested() && waited < 3000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  });
  FolderScan scan(u'S', 2);
  std::vector<SyncDataPtr> list;
  const bool complete = scan.Scan(u'T', list, stop.get_token());
  platform::SetFaultHook(nullptr);
  EXPECT_FALSE(complete);
  ASSERT_LT(list.size(), static_cast<size_t>(kGames));
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->game_id, 100u + i);
}

// plexor-cli as a script or a service would use it: exit codes, tables, signals, pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using Result = ProcessResult;

#ifdef _WIN32
// Windows has no signals to send; the console's stop requests, which plexor-cli takes as
// SIGINT, SIGHUP and SIGTERM, reach only the processes of one console, and the test's
// child has none of its own.
constexpr const char* kNoSignals = "no signals on Windows; console stop requests need a shared console";
#endif
using CliProcess = ChildProcess;

// The variable that places the user's config folder, where the barred list lives.
#ifdef _WIN32
constexpr const char* kConfigVariable = "APPDATA";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif

// The line of `text` that holds `part` ("" when none does).
std::string LineWith(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) return line;
  return {};
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() + "/s/Games");
    fs::create_directories(dir.path() + "/t");
  }
  // Every program of a test keeps its barred list in the test's folder, never the user's.
  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    more.push_back(std::string(kConfigVariable) + "=" + dir.path() + "/config");
    return more;
  }
  std::string BarredList() const { return dir.path() + "/config/plexor/barred-games"; }
  // Runs plexor-cli with `args` to its end.
  Result RunCli(const std::vector<std::string>& args) const {
    return RunProgram(PLEXOR_CLI, args, Env());
  }
  std::vector<std::string> Drives() const {
    return {"--drive", "S=" + dir.path() + "/s", "--drive", "T=" + dir.path() + "/t"};
  }
  std::vector<std::string> Args(std::vector<std::string> words) const {
    for (auto& d : Drives()) words.push_back(d);
    return words;
  }
  // The held program, stopped at the first call of `op` ("write", "list-dir", "fsync").
  std::unique_ptr<CliProcess> Held(const std::string& op, const std::vector<std::string>& words) {
    fs::create_directories(HoldDir());
    return std::make_unique<CliProcess>(PLEXOR_CLI_HELD, Args(words),
                                        Env({"PLEXOR_HOLD=" + op + ":" + HoldDir()}));
  }
  std::string HoldDir() const { return dir.path() + "/hold"; }
  bool WaitHeld(CliProcess& cli) { return cli.WaitForFile(HoldDir() + "/held"); }
  void Release() { WriteFile(HoldDir() + "/release", ""); }
  std::string TargetIndex(const std::string& game) const {
    return dir.path() + "/t/Games/" + game + "/" + kIndexFolder + "/" + kIndexFolder + ".fpt";
  }
  TempDir dir;
};

}  // namespace

TEST_F(CliTest, UsageErrorsExitWithTwoAndSayWhy) {
  struct Case {
    std::vector<std::string> words;
    std::string reason;
  } cases[] = {
      {{"scan", "--source", "S"}, "--target"},
      {{"scan", "--source", "S", "--target", "s"}, "different"},
      {{"scan", "--source", "S", "--target", "T", "--depth", "7"}, "--depth"},
      {{"scan", "--source", "S", "--target", "T", "--depth", "1"}, "--depth"},
      {{"scan", "--source", "S", "--target", "Q"}, "Q"},
      {{"sync", "--source", "S", "--target", "T", "--bogus"}, "--bogus"},
      {{"frobnicate"}, "unknown command"},
  };
  for (const auto& c : cases) {
    Result r = RunCli(Args(c.words));
    EXPECT_EQ(r.exit_code, 2) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  Result bad_drive = RunCli({"scan", "--source", "S", "--target", "T", "--drive", "S=relative"});
  EXPECT_EQ(bad_drive.exit_code, 2);
  EXPECT_NE(bad_drive.err.find("S=relative"), std::string::npos) << bad_drive.err;
}

// More refusals, each in the program's own words and before anything is read or written
// (no drive is needed to find them).
TEST_F(CliTest, UsageErrorsOfEachCommandNameTheWord) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  } cases[] = {
      {{}, "Usage: plexor-cli"},
      {{"--bogus"}, "plexor-cli: unknown command '--bogus'"},
      {{"scan", "--drive"}, "plexor-cli: --drive needs a value X=DIR"},
      {{"scan", "--source"}, "plexor-cli scan: --source needs a value"},
      {{"scan", "--source", "SS", "--target", "T"}, "--source takes a drive letter, not 'SS'"},
      {{"scan", "--source", "S", "--target", "T", "--depth", "x"}, "--depth takes a number"},
      // An empty value is no default.
      {{"scan", "--source", "S", "--target", "T", "--depth", ""},
       "--depth takes a number from 2 to 6, not ''"},
      {{"sync", "--source", "", "--target", "T"}, "--source takes a drive letter, not ''"},
      {{"sync", "--source", "S", "--target", ""}, "--target takes a drive letter, not ''"},
      {{"scan", "--source", "S", "--target", "T", "--dry-run"}, "unknown argument '--dry-run'"},
      {{"scan", "sync"}, "plexor-cli scan: unknown argument 'sync'"},
      {{"index"}, "plexor-cli index: expected create, show or verify"},
      {{"index", "list"}, "plexor-cli index: expected create, show or verify"},
      {{"index", "verify"}, "plexor-cli index verify: missing FOLDER"},
      {{"index", "show", "a", "b"}, "plexor-cli index show: one folder only"},
      {{"index", "create", "a"}, "plexor-cli index create: missing --game-id N"},
      // A folder that starts with '/' is a folder on every system, not an option.
      {{"index", "create", "/a"}, "plexor-cli index create: missing --game-id N"},
      {{"index", "create", "a", "--game-id", "1", "--tor"}, "index create: unknown option --tor"},
  };
  for (const auto& c : cases) {
    Result r = RunCli(c.words);
    EXPECT_EQ(r.exit_code, 2) << c.text;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/a"));
}

// --help of the program and of each command: on stdout, exit 0, naming the command's
// options; the drive options may stand anywhere on the line.
TEST_F(CliTest, HelpForTheProgramAndEachCommand) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> wanted;
  } cases[] = {
      {{"--help"}, {"Usage: plexor-cli", "index", "scan", "sync", "--drive", "PLEXOR_DRIVES"}},
      {{"help"}, {"Usage: plexor-cli", "sync"}},
      {{"scan", "--help"}, {"Usage: plexor-cli scan", "--source", "--target", "--depth"}},
      {{"sync", "-h"}, {"Usage: plexor-cli sync", "--dry-run", "--verify"}},
      {{"index", "--help"}, {"Usage: plexor-cli index", "create", "show", "verify"}},
      {{"index", "create", "--help"}, {"Usage: plexor-cli index create", "FOLDER", "--game-id"}},
      {{"index", "verify", "--help"}, {"Usage: plexor-cli index verify", "FOLDER", "--tor"}},
  };
  for (const auto& c : cases) {
    Result r = RunCli(c.words);
    EXPECT_EQ(r.exit_code, 0) << c.wanted[0] << r.err;
    for (const std::string& part : c.wanted)
      EXPECT_NE(r.out.find(part), std::string::npos) << r.out << " lacks " << part;
  }
}

TEST_F(CliTest, ScanListsGamesInIdOrderThenSyncMakesThemUpToDate) {
  MakeGame(dir.path() + "/s/Games/Zulu", {{"z.bin", RandomBytes(70000, 1)}}, 3);
  MakeGame(dir.path() + "/s/Games/Alpha", {{"a.bin", RandomBytes(5000, 2)}}, 9);
  Result scan = RunCli(Args({"scan", "--source", "S", "--target", "T"}));
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  size_t zulu = scan.out.find("Zulu"), alpha = scan.out.find("Alpha");
  ASSERT_NE(zulu, std::string::npos) << scan.out;
  ASSERT_NE(alpha, std::string::npos);
  EXPECT_LT(zulu, alpha);  // id 3 before id 9
  EXPECT_NE(scan.out.find("等待同步"), std::string::npos);

  Result dry = RunCli(Args({"sync", "--source", "S", "--target", "T", "--dry-run"}));
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("z.bin"), std::string::npos) << dry.out;
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games"));  // a dry run writes nothing

  Result sync = RunCli(Args({"sync", "--source", "S", "--target", "T"}));
  EXPECT_EQ(sync.exit_code, 0) << sync.out << sync.err;
  EXPECT_EQ(ReadFile(dir.path() + "/t/Games/Zulu/z.bin"), ReadFile(dir.path() + "/s/Games/Zulu/z.bin"));
  Result again = RunCli(Args({"scan", "--source", "S", "--target", "T"}));
  EXPECT_EQ(again.out.find("等待同步"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("已最新"), std::string::npos);
}

// Piped to a file, the progress lines carry the run's real speed (the window's figure),
// not 0.0 MiB/s: each write of this run waits a little, so that the sync lasts a few
// seconds and is watched while it copies.
TEST_F(CliTest, PipedProgressLinesShowTheSpeed) {
  MakeGame(dir.path() + "/s/Games/Big", {{"big.bin", RandomBytes(24 << 20, 8)}}, 1);
  auto cli = std::make_unique<CliProcess>(
      PLEXOR_CLI_HELD, Args({"sync", "--source", "S", "--target", "T"}),
      Env({"PLEXOR_HOLD=slow-write:40"}));
  Result r = cli->Finish();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  double fastest = 0;
  int lines = 0;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    size_t unit = line.find(" MiB/s");
    if (unit == std::string::npos) continue;
    ++lines;
    size_t start = line.rfind(' ', unit - 1);
    fastest = std::max(fastest, std::stod(line.substr(start + 1, unit - start - 1)));
  }
  EXPECT_GE(lines, 2) << r.out;
  EXPECT_GT(fastest, 0.0) << r.out;
}

// The run is planned before its first write: the progress lines carry the whole run's
// total from the first game on, and a target without room for the run is refused before
// anything is written, saying how much is needed and free.
TEST_F(CliTest, TheRunIsPlannedBeforeItsFirstWrite) {
  MakeGame(dir.path() + "/s/Games/First", {{"a.bin", RandomBytes(16 << 20, 12)}}, 1);
  MakeGame(dir.path() + "/s/Games/Second", {{"b.bin", RandomBytes(8 << 20, 13)}}, 2);
  const std::vector<std::string> sync = Args({"sync", "--source", "S", "--target", "T"});

  Result refused = RunProgram(PLEXOR_CLI_HELD, sync, Env({"PLEXOR_FREE_BYTES=20000000"}));
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("plexor-cli: 目标盘空间不足: 需要 24.0 MiB, 可用 19.1 MiB (T:)"),
            std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games"));

  // Each write waits a little, so that the copy is watched game by game.
  Result r = RunProgram(PLEXOR_CLI_HELD, sync,
                        Env({"PLEXOR_FREE_BYTES=100000000", "PLEXOR_HOLD=slow-write:40"}));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> copying;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);)
    if (line.find("已写入") != std::string::npos) copying.push_back(line);
  ASSERT_FALSE(copying.empty()) << r.out;
  EXPECT_EQ(copying.front().rfind("First", 0), 0u) << r.out;
  for (const std::string& line : copying)
    EXPECT_NE(line.find(" / 24.0 MiB "), std::string::npos) << line;
}

TEST_F(CliTest, AFailedGameMakesTheExitCodeOne) {
  MakeGame(dir.path() + "/s/Games/Good", {{"g.bin", "good"}}, 1);
  MakeGame(dir.path() + "/s/Games/Bad", {{"b.bin", RandomBytes(40000, 3)}}, 2);
  WriteFile(dir.path() + "/s/Games/Bad/b.bin", RandomBytes(40001, 4));  // grew after indexing
  Result r = RunCli(Args({"sync", "--source", "S", "--target", "T"}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("同步失败(文件[b.bin]大小40001与索引不符)"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir.path() + "/t/Games/Good/g.bin"), "good");
}


// A signal stops the running game at a known point: the writer is held in its first write
// when the signal comes, and the hold ends only once the program says it is cancelling.
// SIGINT, SIGTERM and SIGHUP each cancel, with the shell's exit code for the signal.
TEST_F(CliTest, ASignalCancelsTheRunningGameWithTheSignalsExitCode) {
#ifdef _WIN32
  GTEST_SKIP() << kNoSignals;
#else
  struct Case {
    int signal;
    int exit_code;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  MakeGame(dir.path() + "/s/Games/Big", {{"big.bin", RandomBytes(4u << 20, 5)}}, 1);
  MakeGame(dir.path() + "/s/Games/Later", {{"l.bin", "later"}}, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove_all(HoldDir());
    auto cli = Held("write", {"sync", "--source", "S", "--target", "T"});
    ASSERT_TRUE(WaitHeld(*cli)) << cli->Finish().err;
    ASSERT_TRUE(cli->Signal(c.signal));
    ASSERT_TRUE(cli->ReadUntil([&] { return cli->err.find("正在取消") != std::string::npos; }));
    Release();
    Result r = cli->Finish();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE(r.out.find("取消同步"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(TargetIndex("Big")));
    EXPECT_FALSE(fs::exists(dir.path() + "/t/Games/Later"));  // never started
  }
#endif
}

// A signal that comes before the sync has begun (here: while the scan walks the source)
// is not lost: nothing is synced.
TEST_F(CliTest, ASignalDuringTheScanSyncsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << kNoSignals;
#endif
  MakeGame(dir.path() + "/s/Games/Game", {{"g.bin", "game"}}, 1);
  auto cli = Held("list-dir", {"sync", "--source", "S", "--target", "T"});
  ASSERT_TRUE(WaitHeld(*cli)) << cli->Finish().err;
  ASSERT_TRUE(cli->Signal(SIGINT));
  ASSERT_TRUE(cli->ReadUntil([&] { return cli->err.find("正在取消") != std::string::npos; }));
  Release();
  Result r = cli->Finish();
  EXPECT_EQ(r.exit_code, 130) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games"));
}

// `plexor-cli sync | head -1`: the reader goes away after the first line. The sync goes on
// as without a terminal, and the exit code says how the games ended.
TEST_F(CliTest, AClosedPipeDoesNotEndTheSync) {
  MakeGame(dir.path() + "/s/Games/One", {{"one.bin", RandomBytes(300000, 6)}}, 1);
  MakeGame(dir.path() + "/s/Games/Two", {{"two.bin", RandomBytes(5000, 7)}}, 2);
  auto cli = Held("write", {"sync", "--source", "S", "--target", "T"});
  ASSERT_TRUE(WaitHeld(*cli)) << cli->Finish().err;
  ASSERT_TRUE(cli->ReadUntil([&] { return cli->out.find('\n') != std::string::npos; }));
  cli->CloseOut();
  Release();
  Result r = cli->Finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadTree(dir.path() + "/t/Games/One"), ReadTree(dir.path() + "/s/Games/One"));
  EXPECT_EQ(ReadTree(dir.path() + "/t/Games/Two"), ReadTree(dir.path() + "/s/Games/Two"));
}

// Names with control characters reach the terminal as escapes, in the scan's table and in
// the dry run's list alike.
TEST_F(CliTest, ControlCharactersInNamesArePrintedEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << kNoOddNames;
#endif
  MakeGame(dir.path() + "/s/Games/Evil\x1b[2J",
           {{"a\nb.bin", "x"}, {"c\x1b]0;title\x07.bin", "y"}}, 1);
  Result scan = RunCli(Args({"scan", "--source", "S", "--target", "T"}));
  Result dry = RunCli(Args({"sync", "--source", "S", "--target", "T", "--dry-run"}));
  for (const Result* r : {&scan, &dry}) {
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->out.find('\x1b'), std::string::npos) << r->out;
    EXPECT_EQ(r->out.find('\x07'), std::string::npos) << r->out;
    EXPECT_NE(r->out.find("Evil\\x1b[2J"), std::string::npos) << r->out;
  }
  EXPECT_NE(dry.out.find("a\\nb.bin"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("c\\x1b]0;title\\x07.bin"), std::string::npos) << dry.out;
}

// A source folder whose index cannot be used is a failed game: the sync says which folder
// and exits 1, and the old target stays as it was.
TEST_F(CliTest, UnusableSourceIndexesFailTheRun) {
  const std::string index = std::string("/") + kIndexFolder + "/" + kIndexFolder;
  MakeGame(dir.path() + "/s/Games/Good", {{"g.bin", "good"}}, 1);
  MakeGame(dir.path() + "/s/Games/Damaged", {{"d.bin", "new"}}, 2);
  MakeGame(dir.path() + "/s/Games/NoTor", {{"n.bin", "new"}}, 3);
  MakeGame(dir.path() + "/t/Games/Damaged", {{"d.bin", "old"}}, 2);
  WriteFile(dir.path() + "/s/Games/Damaged" + index + ".fpt", "damaged");
  fs::remove(dir.path() + "/s/Games/NoTor" + index + ".tor");
  for (const char* command : {"scan", "sync"}) {
    Result r = RunCli(Args({command, "--source", "S", "--target", "T"}));
    EXPECT_EQ(r.exit_code, 1) << command << r.out << r.err;
    EXPECT_NE(r.out.find("索引文件已损坏:[S:\\Games\\Damaged]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("索引文件已损坏:[S:\\Games\\NoTor]"), std::string::npos) << r.out;
  }
  EXPECT_EQ(ReadFile(dir.path() + "/t/Games/Damaged/d.bin"), "old");
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games/NoTor"));
  EXPECT_EQ(ReadFile(dir.path() + "/t/Games/Good/g.bin"), "good");
}

// A game entry carries a 32-bit id: index create takes only ids that fit.
TEST_F(CliTest, IndexCreateTakesOnlyIdsThatFitAGameEntry) {
  struct Case {
    std::string id;
    int exit_code;
  } cases[] = {{"0", 2}, {"4294967296", 2}, {"4294967297", 2}, {"18446744073709551616", 2},
               {"-1", 2}, {"4294967295", 0}, {"1", 0}};
  WriteFile(dir.path() + "/game/f.bin", "data");
  for (const auto& c : cases) {
    Result r = RunCli({"index", "create", dir.path() + "/game", "--game-id", c.id});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.id << r.err;
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("1 to 4294967295"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.out.find(c.id), std::string::npos) << r.out;
    }
  }
}

// --verify reads every target through, up-to-date games included, and repairs what differs.
TEST_F(CliTest, VerifyRepairsADamagedUpToDateGame) {
  std::string content = RandomBytes(200000, 8);
  MakeGame(dir.path() + "/s/Games/Game", {{"f.bin", content}}, 1);
  MakeGame(dir.path() + "/s/Games/Clean", {{"c.bin", "clean"}}, 2);
  ASSERT_EQ(RunCli(Args({"sync", "--source", "S", "--target", "T"})).exit_code, 0);
  // One byte of the second block changes; size and time stay, so the index still agrees.
  std::string target = dir.path() + "/t/Games/Game/f.bin";
  auto time = fs::last_write_time(target);
  std::string damaged = content;
  damaged[40000] = static_cast<char>(damaged[40000] ^ 0x5a);
  WriteFile(target, damaged);
  fs::last_write_time(target, time);

  Result plain = RunCli(Args({"sync", "--source", "S", "--target", "T"}));
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(ReadFile(target), damaged);  // up to date by its index: not read

  // A plain dry run sees nothing to do; with --verify it reads the target as the repair
  // would, and lists the damaged file.
  Result idle = RunCli(Args({"sync", "--source", "S", "--target", "T", "--dry-run"}));
  EXPECT_EQ(idle.exit_code, 0);
  EXPECT_NE(idle.out.find("没有需要同步的内容"), std::string::npos) << idle.out;
  Result dry = RunCli(Args({"sync", "--source", "S", "--target", "T", "--dry-run", "--verify"}));
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("写入  f.bin  32.0 KiB"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("无需写入或删除"), std::string::npos) << dry.out;  // Clean
  EXPECT_EQ(ReadFile(target), damaged);  // a dry run writes nothing

  Result verify = RunCli(Args({"sync", "--source", "S", "--target", "T", "--verify"}));
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  EXPECT_EQ(ReadFile(target), content);
  EXPECT_NE(verify.out.find("Game: 修复了 1 个文件中的 1 个数据块"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("Clean: 校验无误"), std::string::npos) << verify.out;
}

// Two syncs of one target game in two processes: the second fails the game at once and
// writes nothing. Killing the first, as a crash or a power cut would, leaves no lock
// behind (Linux drops the descriptor's lock, Windows hands the abandoned mutex over), and
// the next sync finishes the game.
TEST_F(CliTest, ASecondSyncOfAGameFailsAtOnceAndAKilledOneLeavesNoLock) {
  MakeGame(dir.path() + "/s/Games/Game", {{"g.bin", RandomBytes(300000, 9)}}, 1);
  const std::vector<std::string> sync = {"sync", "--source", "S", "--target", "T"};
  auto first = Held("write", sync);
  ASSERT_TRUE(WaitHeld(*first)) << first->Finish().err;
  const auto before = ReadTree(dir.path() + "/t/Games/Game");

  Result second = RunCli(Args(sync));
  EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
  EXPECT_NE((second.out + second.err).find("目标游戏正在被另一个同步使用"), std::string::npos)
      << second.out << second.err;
  EXPECT_EQ(ReadTree(dir.path() + "/t/Games/Game"), before);

  first->Kill();
  first->Finish();
  Result next = RunCli(Args(sync));
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(ReadTree(dir.path() + "/t/Games/Game"), ReadTree(dir.path() + "/s/Games/Game"));
}

// The barred list as a nightly job meets it: a game barred (here or in the window) shows
// as 不同步 and sync leaves it alone, counting it neither failed nor synced;
// --include-barred takes it in; allow gives it back.
TEST_F(CliTest, BarredGamesAreShownAndLeftAloneUntilAllowed) {
  MakeGame(dir.path() + "/s/Games/Free", {{"f.bin", RandomBytes(50000, 10)}}, 1);
  MakeGame(dir.path() + "/s/Games/Kept", {{"k.bin", RandomBytes(60000, 11)}}, 2);
  const std::vector<std::string> scan = Args({"scan", "--source", "S", "--target", "T"});
  const std::vector<std::string> sync = Args({"sync", "--source", "S", "--target", "T"});
  auto with = [](std::vector<std::string> words, const std::string& more) {
    words.push_back(more);
    return words;
  };

  Result bar = RunCli({"bar", "2"});
  ASSERT_EQ(bar.exit_code, 0) << bar.err;
  EXPECT_NE(bar.out.find("已禁止同步: 2"), std::string::npos) << bar.out;
  EXPECT_NE(ReadFile(BarredList()).find("\n2\n"), std::string::npos);
  Result twice = RunCli({"bar", "2"});
  EXPECT_EQ(twice.exit_code, 0);
  EXPECT_NE(twice.out.find("2 已在禁止同步列表中"), std::string::npos) << twice.out;

  Result listed = RunCli(scan);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(LineWith(listed.out, "Kept").find("不同步"), std::string::npos) << listed.out;
  EXPECT_NE(LineWith(listed.out, "Free").find("等待同步"), std::string::npos) << listed.out;
  Result all = RunCli(with(scan, "--include-barred"));
  EXPECT_NE(LineWith(all.out, "Kept").find("等待同步"), std::string::npos) << all.out;

  Result dry = RunCli(with(sync, "--dry-run"));
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(LineWith(dry.out, "Kept").find("不同步"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("k.bin"), std::string::npos) << dry.out;

  Result synced = RunCli(sync);
  EXPECT_EQ(synced.exit_code, 0) << synced.out << synced.err;
  EXPECT_NE(LineWith(synced.out, "Kept").find("不同步"), std::string::npos) << synced.out;
  EXPECT_EQ(ReadTree(dir.path() + "/t/Games/Free"), ReadTree(dir.path() + "/s/Games/Free"));
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games/Kept"));

  Result included = RunCli(with(sync, "--include-barred"));
  EXPECT_EQ(included.exit_code, 0) << included.out << included.err;
  EXPECT_EQ(ReadTree(dir.path() + "/t/Games/Kept"), ReadTree(dir.path() + "/s/Games/Kept"));

  // A run that reads every target through leaves a barred game alone too, up to date or not.
  Result verify = RunCli(with(sync, "--verify"));
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  EXPECT_NE(LineWith(verify.out, "Kept").find("不同步"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("Free: 校验无误"), std::string::npos) << verify.out;
  EXPECT_EQ(verify.out.find("Kept: "), std::string::npos) << verify.out;

  Result allow = RunCli({"allow", "2", "3"});
  EXPECT_EQ(allow.exit_code, 0) << allow.err;
  EXPECT_NE(allow.out.find("已允许同步: 2"), std::string::npos) << allow.out;
  EXPECT_NE(allow.out.find("3 不在禁止同步列表中"), std::string::npos) << allow.out;
  Result after = RunCli(scan);
  EXPECT_NE(LineWith(after.out, "Kept").find("已最新"), std::string::npos) << after.out;
}

// A failed game still fails the run when another game is barred; a barred game does not
// make a run without failures fail.
TEST_F(CliTest, ABarredGameCountsNeitherFailedNorSynced) {
  MakeGame(dir.path() + "/s/Games/Bad", {{"b.bin", RandomBytes(40000, 12)}}, 1);
  WriteFile(dir.path() + "/s/Games/Bad/b.bin", RandomBytes(40001, 13));  // grew after indexing
  MakeGame(dir.path() + "/s/Games/Kept", {{"k.bin", "kept"}}, 2);
  ASSERT_EQ(RunCli({"bar", "2"}).exit_code, 0);
  const std::vector<std::string> sync = Args({"sync", "--source", "S", "--target", "T"});
  Result failing = RunCli(sync);
  EXPECT_EQ(failing.exit_code, 1) << failing.out;
  ASSERT_EQ(RunCli({"bar", "1"}).exit_code, 0);
  Result barred = RunCli(sync);
  EXPECT_EQ(barred.exit_code, 0) << barred.out << barred.err;
  EXPECT_NE(LineWith(barred.out, "Bad").find("不同步"), std::string::npos) << barred.out;
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games/Kept"));
}

// bar and allow take ids as --game-id does; anything else is a usage error that changes
// nothing.
TEST_F(CliTest, BarAndAllowRefuseWhatIsNoGameId) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  } cases[] = {
      {{"bar"}, "plexor-cli bar: missing ID"},
      {{"allow"}, "plexor-cli allow: missing ID"},
      {{"bar", "0"}, "from 1 to 4294967295, not '0'"},
      {{"bar", "4294967296"}, "from 1 to 4294967295, not '4294967296'"},
      {{"bar", "7", "-1"}, "from 1 to 4294967295, not '-1'"},
      {{"allow", "abc"}, "from 1 to 4294967295, not 'abc'"},
      {{"allow", ""}, "from 1 to 4294967295, not ''"},
      {{"bar", "12x"}, "not '12x'"},
      {{"bar", "5", "--force"}, "plexor-cli bar: unknown option --force"},
  };
  for (const auto& c : cases) {
    Result r = RunCli(c.words);
    EXPECT_EQ(r.exit_code, 2) << c.text;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_FALSE(fs::exists(BarredList()));
  Result top = RunCli({"bar", "4294967295"});
  EXPECT_EQ(top.exit_code, 0) << top.err;
  EXPECT_NE(top.out.find("已禁止同步: 4294967295"), std::string::npos) << top.out;
}

// What is wrong with the list is said on stderr, and never stops a scan or a sync: the ids
// that can be read count, a list that cannot be read counts as empty, and an edit does not
// write over a list it could not read.
TEST_F(CliTest, ADamagedOrUnreadableListIsReportedNotFatal) {
  MakeGame(dir.path() + "/s/Games/Kept", {{"k.bin", "kept"}}, 2);
  const std::vector<std::string> scan = Args({"scan", "--source", "S", "--target", "T"});
  WriteFile(BarredList(), "2\nzwei\n");
  Result damaged = RunCli(scan);
  EXPECT_EQ(damaged.exit_code, 0) << damaged.err;
  EXPECT_NE(damaged.err.find("已损坏: 第 2 行不是游戏编号"), std::string::npos) << damaged.err;
  EXPECT_NE(LineWith(damaged.out, "Kept").find("不同步"), std::string::npos) << damaged.out;

  fs::remove(BarredList());
  fs::create_directories(BarredList());  // a folder where the file should be
  Result unreadable = RunCli(scan);
  EXPECT_EQ(unreadable.exit_code, 0) << unreadable.err;
  EXPECT_NE(unreadable.err.find("无法读取禁止同步列表"), std::string::npos) << unreadable.err;
  EXPECT_NE(LineWith(unreadable.out, "Kept").find("等待同步"), std::string::npos);
  Result bar = RunCli({"bar", "3"});
  EXPECT_EQ(bar.exit_code, 1);
  EXPECT_NE(bar.err.find("未作修改"), std::string::npos) << bar.err;
  EXPECT_TRUE(fs::is_directory(BarredList()));
}

// Programs that bar games at the same moment (a cron job and an administrator, say) lose
// none of each other's ids.
TEST_F(CliTest, BarsAtOnceAreAllKept) {
  std::vector<std::unique_ptr<CliProcess>> runs;
  for (int id = 1; id <= 6; ++id)
    runs.push_back(std::make_unique<CliProcess>(PLEXOR_CLI,
                                                std::vector<std::string>{"bar", std::to_string(id)},
                                                Env()));
  for (auto& run : runs) EXPECT_EQ(run->Finish().exit_code, 0);
  Result list = RunCli({"bar", "6"});
  EXPECT_NE(list.out.find("禁止同步列表 "), std::string::npos);
  EXPECT_NE(list.out.find(": 6 个游戏"), std::string::npos) << list.out;
  const std::string text = ReadFile(BarredList());
  for (int id = 1; id <= 6; ++id)
    EXPECT_NE(text.find("\n" + std::to_string(id) + "\n"), std::string::npos) << text;
}

TEST_F(CliTest, VersionIsTheProgramFilesOwn) {
  for (const auto& words : {std::vector<std::string>{"--version"},
                            std::vector<std::string>{"scan", "--version"}}) {
    Result r = RunCli(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // One line (Windows ends it with \r\n).
    std::string line = r.out;
    if (line.ends_with("\n")) line.pop_back();
    if (line.ends_with("\r")) line.pop_back();
    EXPECT_EQ(line, std::string("plexor-cli ") + PLEXOR_VERSION) << r.out;
  }
}

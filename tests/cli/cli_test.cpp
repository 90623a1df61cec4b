// plexor-cli as a script would use it: exit codes, tables, Ctrl+C.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testing_support;

extern char** environ;

namespace {

struct Result {
  int exit_code = -1;
  std::string out, err;
};

// Runs plexor-cli with `args`; `on_output` may return true to send SIGINT to the child.
Result RunCli(const std::vector<std::string>& args,
              const std::function<bool(const std::string&)>& on_output = nullptr) {
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  std::vector<std::string> all = {PLEXOR_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, PLEXOR_CLI, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  Result r;
  bool signalled = false;
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) {
    r.out.append(buf, static_cast<size_t>(n));
    if (on_output && !signalled && on_output(r.out)) {
      kill(pid, SIGINT);
      signalled = true;
    }
  }
  while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() + "/s/Games");
    fs::create_directories(dir.path() + "/t");
  }
  std::vector<std::string> Drives() const {
    return {"--drive", "S=" + dir.path() + "/s", "--drive", "T=" + dir.path() + "/t"};
  }
  std::vector<std::string> Args(std::vector<std::string> words) const {
    for (auto& d : Drives()) words.push_back(d);
    return words;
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

TEST_F(CliTest, AFailedGameMakesTheExitCodeOne) {
  MakeGame(dir.path() + "/s/Games/Good", {{"g.bin", "good"}}, 1);
  MakeGame(dir.path() + "/s/Games/Bad", {{"b.bin", RandomBytes(40000, 3)}}, 2);
  WriteFile(dir.path() + "/s/Games/Bad/b.bin", RandomBytes(40001, 4));  // grew after indexing
  Result r = RunCli(Args({"sync", "--source", "S", "--target", "T"}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("同步失败(文件[b.bin]大小40001与索引不符)"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir.path() + "/t/Games/Good/g.bin"), "good");
}

TEST_F(CliTest, InterruptCancelsTheRunningGameAndExitsWith130) {
  MakeGame(dir.path() + "/s/Games/Big", {{"big.bin", RandomBytes(256u << 20, 5)}}, 1);
  MakeGame(dir.path() + "/s/Games/Later", {{"l.bin", "later"}}, 2);
  Result r = RunCli(Args({"sync", "--source", "S", "--target", "T"}), [](const std::string& out) {
    return out.find("正在同步") != std::string::npos;
  });
  EXPECT_EQ(r.exit_code, 130) << r.out << r.err;
  EXPECT_NE(r.out.find("取消同步"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games/Big/" + std::string(kIndexFolder) + "/" +
                          kIndexFolder + ".fpt"));
  EXPECT_FALSE(fs::exists(dir.path() + "/t/Games/Later"));  // never started
}

// plexor-cli index verify run in-process: it reads the game folder through the platform
// layer, so a fault injected at the system-call seam reaches it, and a folder it could not
// read is never reported as matching its index.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/fault_plan.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

struct Outcome {
  int exit_code;
  std::string out, err;
};

Outcome RunInProcess(const std::vector<std::string>& args) {
  ScopedDrives keep({});  // the command sets the process's drive table
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int code = cli::RunCommandLine(args);
  Outcome run{code, ::testing::internal::GetCapturedStdout(),
          ::testing::internal::GetCapturedStderr()};
  return run;
}

TEST(IndexVerifyTest, AFaultOnTheWayToTheDiskIsADifferenceNotAMatch) {
  TempDir dir;
  const std::string game = dir.path() + "/Game";
  MakeGame(game, {{"big.bin", RandomBytes(300000, 1)}, {"sub/small.txt", "small"}}, 5);
  const std::string big = game + "/big.bin";

  Outcome clean = RunInProcess({"index", "verify", game});
  ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("校验完成: 2 个文件, 1 个文件夹, 0 处不同"), std::string::npos)
      << clean.out;

  struct Case {
    const char* name;
    platform::SysOp op;
    int nth;    // which matching call of the file fails
    int err;
    std::string wanted;  // the line that names the failure
  } cases[] = {
      {"first read", platform::SysOp::Read, 1, EIO, "无法读取: big.bin  (1117)"},
      {"a later read", platform::SysOp::Read, 3, EIO, "无法读取: big.bin  (1117)"},
      {"open", platform::SysOp::Open, 1, EACCES, "无法读取: big.bin  (5)"},
      {"looking at the file", platform::SysOp::Stat, 1, EIO, "无法读取: big.bin  (1117)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultPlan plan({c.op, big, ""}, c.nth, FaultPlan::Fail(c.err));
    Outcome run = RunInProcess({"index", "verify", game});
    EXPECT_TRUE(plan.Acted());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.wanted), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("0 处不同"), std::string::npos) << run.out;
  }
}

}  // namespace

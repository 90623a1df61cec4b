// Runs copies of the crash helper and checks the dumps they leave: one file per crash,
// named after the program, its version and the local time, that lldb opens and unwinds.
#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The precise clock, as the dump writer reads it: time() may come from the coarse clock,
// which lags it by up to a tick and made a dump look newer than the moment after it.
std::string LocalStamp() {
  timespec precise{};
  clock_gettime(CLOCK_REALTIME, &precise);
  std::time_t now = precise.tv_sec;
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Runs `program mode` without a core file and with stderr discarded; the wait status.
// `as_user` (uid and gid, from root only) runs it as another user, with `state_home` as
// its XDG_STATE_HOME.
int RunHelper(const std::string& program, const std::string& mode, uid_t as_user = 0,
              const std::string& state_home = {}) {
  pid_t child = fork();
  if (child == 0) {
    if (as_user != 0) {
      if (setgid(as_user) != 0 || setuid(as_user) != 0) _exit(126);
      setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    }
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::freopen("/dev/null", "w", stderr);
    // In a sanitizer build the sanitizer's own signal handlers stand aside, so that the
    // crash reaches the dump writer and then the default action, as in a plain build.
    const char* kSignalsToTheProgram =
        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
        "detect_leaks=0";
    setenv("ASAN_OPTIONS", kSignalsToTheProgram, 1);
    setenv("TSAN_OPTIONS", kSignalsToTheProgram, 1);
    execl(program.c_str(), program.c_str(), mode.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

std::vector<fs::path> Dumps(const std::string& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// A copy of `helper` in a fresh folder, so that its Dump folder is the test's own.
std::string CopyHelper(const testing_support::TempDir& dir, const std::string& helper) {
  std::string copy = dir.path() + "/" + fs::path(helper).filename().string();
  fs::copy_file(helper, copy);
  return copy;
}

struct CrashCase {
  const char* mode;
  const char* helper;
  const char* version;
  int signal;
  const char* function;  // must show in the crashing thread's stack
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.mode << " " << c.version; }

class CrashDumpTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashDumpTest, LeavesOneDumpThatLldbUnwinds) {
  const CrashCase& c = GetParam();
  testing_support::TempDir dir;
  std::string program = CopyHelper(dir, c.helper);
  std::string name = fs::path(program).filename();
  if (std::string(c.mode) == "thread") fs::create_directory(dir.path() + "/Dump");  // present

  std::string before = LocalStamp();
  int status = RunHelper(program, c.mode);
  std::string after = LocalStamp();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);  // the default action ran after the dump

  std::vector<fs::path> dumps = Dumps(dir.path() + "/Dump");
  ASSERT_EQ(dumps.size(), 1u);
  std::smatch m;
  std::string file = dumps[0].filename();
  std::regex pattern(name + "-" + std::regex_replace(c.version, std::regex("\\."), "\\.") +
                     "-(\\d{8}-\\d{6})\\.dmp");
  ASSERT_TRUE(std::regex_match(file, m, pattern)) << file;
  EXPECT_LE(before, m[1].str());
  EXPECT_GE(after, m[1].str());
  EXPECT_EQ(testing_support::ReadFile(dumps[0].string()).substr(0, 4), "MDMP");

  std::string out = Capture("lldb --batch '" + program + "' -c '" + dumps[0].string() +
                            "' -o 'thread backtrace -c 40' 2>&1");
  EXPECT_NE(out.find(std::string("stop reason = signal SIG") + sigabbrev_np(c.signal)),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string("`") + c.function), std::string::npos) << out;
  EXPECT_NE(out.find("frame #1:"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDumpTest,
    ::testing::Values(
        CrashCase{"main", CRASH_HELPER, "2019.3.15.11282", SIGSEGV, "(anonymous namespace)::CrashOnMainThread"},
        CrashCase{"thread", CRASH_HELPER, "2019.3.15.11282", SIGSEGV, "(anonymous namespace)::CrashInWorker"},
        CrashCase{"overflow", CRASH_HELPER, "2019.3.15.11282", SIGSEGV, "(anonymous namespace)::RecurseForever"},
        CrashCase{"throw", CRASH_HELPER, "2019.3.15.11282", SIGABRT, "(anonymous namespace)::ThrowInWorker"},
        CrashCase{"main", CRASH_HELPER_UNVERSIONED, "0.0.0.0", SIGSEGV, "(anonymous namespace)::CrashOnMainThread"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
      return std::string(info.param.mode) +
             (std::string(info.param.version) == "0.0.0.0" ? "_unversioned" : "");
    });

// Installed for every user, the program's folder is not writable by the one who runs it:
// the dump goes to that user's state folder, $XDG_STATE_HOME/plexor/Dump.
TEST(CrashDumpFolderTest, ReadOnlyProgramFolderDumpsInTheStateFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the helper as another user, which needs root";
  constexpr uid_t kNobody = 65534;
  testing_support::TempDir dir;
  testing_support::TempDir state;
  std::string program = CopyHelper(dir, CRASH_HELPER);
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(state.path(), fs::perms(0777));
  int status = RunHelper(program, "main", kNobody, state.path());
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(Dumps(dir.path() + "/Dump").empty());
  std::vector<fs::path> dumps = Dumps(state.path() + "/plexor/Dump");
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = fs::path(program).filename().string();
  EXPECT_TRUE(dumps[0].filename().string().starts_with(name + "-")) << dumps[0];
  EXPECT_EQ(testing_support::ReadFile(dumps[0].string()).substr(0, 4), "MDMP");
}

TEST(CrashDumpFailureTest, NoDumpFolderStillEndsWithTheSignal) {
  testing_support::TempDir dir;
  std::string program = CopyHelper(dir, CRASH_HELPER);
  testing_support::WriteFile(dir.path() + "/Dump", "a file where the folder belongs");
  int status = RunHelper(program, "main");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

}  // namespace

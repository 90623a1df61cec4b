/*
 * Checks how SetupLogging turns the command-line arguments and the program's path into a level and
 * a dated log file, and how DataFolder picks the folder. A test hands over a program path inside a
 * temporary folder, logs through spdlog's default logger, and compares the files found with names
 * it works out itself. That logger is shared by the whole process, so a test drops it before the
 * next setup. Blocked folders are imitated by paths that lead through a regular file.
 */
#include "app/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/program_path.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Uses the local date. tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 give
// plexor_2024-03-05.log.
std::string DayFile(const std::string& folder, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char name[64];
  std::snprintf(name, sizeof name, "plexor_%04d-%02d-%02d.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday);
  return folder + "/" + name;
}

// The order of the names is unspecified, so callers compare only the number of files or a list of
// one. A missing folder throws.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Sets (or, with null, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, since setenv may invalidate the pointer from getenv. An empty old_ means the
    // variable was unset, which differs from being set to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_.has_value()) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object, as a literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// Writes one message of each level the program cares about, then closes the files.
void WriteMessagesAndClose() {
  spdlog::debug("debug message");
  spdlog::info("CPlexorApp::InitInstance");
  spdlog::error("error message");
  // Releases the file, so buffered lines are written before a test reads it. The default logger
  // goes too, so SetupLogging must run again before the next message.
  spdlog::drop_all();
}

class LoggingTest : public ::testing::Test {
 protected:
  // Runs before dir_ is destroyed, even after a failed ASSERT, so no logger is carried into the
  // next test.
  void TearDown() override { spdlog::drop_all(); }
  TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  std::string exe_ = dir_.path() + "/plexor";
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  spdlog::level::level_enum level;  // off: no file at all
};

TEST_F(LoggingTest, CommandLineDecidesLevelAndFile) {
  // The option name matches in any case but the value only exactly: "-LOG=info" works, "-log=INFO"
  // does not. Blanks are dropped around the argument, not after the equals sign.
  const Case cases[] = {
      {"no argument", {}, spdlog::level::off},
      {"option name in capitals", {"-LOG=info"}, spdlog::level::info},
      {"value in capitals", {"-log=INFO"}, spdlog::level::off},
      {"off", {"-log=off"}, spdlog::level::off},
      {"first option wins", {"-log=debug", "-log=error"}, spdlog::level::debug},
      {"spaces around the option", {"  -log=info \t"}, spdlog::level::info},
      {"other arguments first", {"--drive", "D=/x", "-Log=warning"}, spdlog::level::warn},
      {"unknown level", {"-log=warn"}, spdlog::level::off},
      {"empty value", {"-log="}, spdlog::level::off},
      {"space inside the value", {"-log= info"}, spdlog::level::off},
      {"prefix only", {"-lo"}, spdlog::level::off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that a file left by an earlier one cannot affect the
    // listing.
    TempDir dir;
    std::string exe = dir.path() + "/plexor";
    EXPECT_EQ(app::SetupLogging(c.args, exe), c.level);
    std::string file = DayFile(dir.path(), std::chrono::system_clock::now());
    WriteMessagesAndClose();
    if (c.level == spdlog::level::off) {
      EXPECT_TRUE(FilesIn(dir.path()).empty());
      continue;
    }
    ASSERT_EQ(FilesIn(dir.path()), std::vector<std::string>{fs::path(file).filename()});
    std::string text = ReadFile(file);
    // spdlog's levels rise with severity, so at warn neither the debug nor the info line may
    // appear, while at debug both must.
    EXPECT_EQ(text.find("debug message") != std::string::npos, c.level <= spdlog::level::debug);
    EXPECT_EQ(text.find("] [info] CPlexorApp::InitInstance\n") != std::string::npos,
              c.level <= spdlog::level::info);
    EXPECT_NE(text.find("] [error] error message\n"), std::string::npos);
  }
}

TEST_F(LoggingTest, OffLeavesTheNullLoggerAsDefault) {
  app::SetupLogging({"-log=off"}, exe_);
  // The name tells the two states apart: "null" when logging is off, empty when a file is in use.
  EXPECT_EQ(spdlog::default_logger()->name(), "null");
  EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::off);
}

TEST_F(LoggingTest, LineLayoutAndFlushAtInfo) {
  app::SetupLogging({"-log=trace"}, exe_);
  std::string file = DayFile(dir_.path(), std::chrono::system_clock::now());
  spdlog::debug("not yet flushed");
  spdlog::info("CPlexorApp::InitInstance");
  // Info is written through at once, with everything before it, while the file is open.
  std::string text = ReadFile(file);
  // regex_match must cover the whole text, so the file holds exactly these two lines.
  std::regex line(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[debug\] not yet flushed\n)"
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] CPlexorApp::InitInstance\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_EQ(spdlog::default_logger()->name(), "");
}

TEST_F(LoggingTest, RunsAppendAndEachDayHasItsFile) {
  auto now = std::chrono::system_clock::now();
  std::string today = DayFile(dir_.path(), now);
  app::SetupLogging({"-log=info"}, exe_);
  spdlog::info("first run");
  spdlog::drop_all();

  app::SetupLogging({"-log=info"}, exe_);
  spdlog::info("second run");
  // A message stamped with the next day goes to the next day's file.
  auto tomorrow_time = now + std::chrono::hours(24);
  // The explicit time point shows that the message's own timestamp picks the file, not the clock.
  spdlog::default_logger()->log(tomorrow_time, spdlog::source_loc{}, spdlog::level::info,
                                "next day");
  spdlog::drop_all();

  std::string today_text = ReadFile(today);
  EXPECT_NE(today_text.find("first run"), std::string::npos);
  EXPECT_NE(today_text.find("second run"), std::string::npos);
  EXPECT_EQ(today_text.find("next day"), std::string::npos);
  std::string tomorrow = DayFile(dir_.path(), tomorrow_time);
  // The checks below need two files. When clocks go back, 00:30 plus 24 hours is 23:30 on the same
  // date.
  ASSERT_NE(tomorrow, today);
  EXPECT_NE(ReadFile(tomorrow).find("next day"), std::string::npos);
  EXPECT_EQ(FilesIn(dir_.path()).size(), 2u);
}

TEST_F(LoggingTest, UnopenableFileLeavesLoggingOff) {
  testing_support::WriteFile(dir_.path() + "/not_a_folder", "x");
  std::string exe = dir_.path() + "/not_a_folder/plexor";
  // Neither beside the program nor in the state folder.
  ScopedEnv state("XDG_STATE_HOME", (dir_.path() + "/not_a_folder/state").c_str());
  // The result is the level in effect, not the one asked for, so a caller can see that no file was
  // opened.
  EXPECT_EQ(app::SetupLogging({"-log=info"}, exe), spdlog::level::off);
  EXPECT_EQ(spdlog::default_logger()->name(), "null");
  spdlog::info("goes nowhere");
}

// An installed program's folder is not writable (a path through a file stands for one
// here, as root may write anywhere): the day logs go to the user's state folder.
TEST_F(LoggingTest, ReadOnlyProgramFolderLogsInTheStateFolder) {
  testing_support::WriteFile(dir_.path() + "/opt", "x");
  ScopedEnv state("XDG_STATE_HOME", (dir_.path() + "/state").c_str());
  EXPECT_EQ(app::SetupLogging({"-log=info"}, dir_.path() + "/opt/plexor/plexor"),
            spdlog::level::info);
  spdlog::info("installed run");
  spdlog::drop_all();
  // The test never creates state/plexor, so the setup has to.
  std::string file = DayFile(dir_.path() + "/state/plexor", std::chrono::system_clock::now());
  EXPECT_NE(ReadFile(file).find("installed run"), std::string::npos) << file;
}

TEST(DataFolderTest, BesideTheProgramElseTheStateFolder) {
  TempDir dir;
  testing_support::WriteFile(dir.path() + "/file", "x");
  const std::string home = dir.path() + "/home";
  struct Case {
    const char* name;
    std::string exe;
    // STATE and FILE are placeholders, replaced in the loop by paths under the temporary folder.
    const char* xdg;  // null: unset
    std::string folder;
  } cases[] = {
      {"writable program folder", dir.path() + "/plexor", "/nowhere", dir.path() + "/"},
      {"state home set", dir.path() + "/file/plexor", "STATE", dir.path() + "/state/plexor/"},
      {"state home unset", dir.path() + "/file/plexor", nullptr, home + "/.local/state/plexor/"},
      {"state home relative", dir.path() + "/file/plexor", "rel/state",
       home + "/.local/state/plexor/"},
      {"nothing writable", dir.path() + "/file/plexor", "FILE", ""},
  };
  ScopedEnv home_env("HOME", home.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xdg = c.xdg ? c.xdg : "";
    if (xdg == "STATE") xdg = dir.path() + "/state";
    if (xdg == "FILE") xdg = dir.path() + "/file/state";
    // Null is passed on as null, so that the variable is really removed and not just emptied.
    ScopedEnv state("XDG_STATE_HOME", c.xdg ? xdg.c_str() : nullptr);
    // In the last case the state folder under HOME already exists from earlier cases, yet the
    // result is empty: an absolute XDG_STATE_HOME that fails does not fall back to HOME.
    EXPECT_EQ(app::DataFolder(c.exe), c.folder);
    if (!c.folder.empty()) {
      EXPECT_TRUE(fs::is_directory(c.folder));
    }
  }
}

TEST(LogPath, ExtensionOfTheProgramFileIsReplaced) {
  TempDir dir;
  // The dot in the folder name must survive; only the extension of tool.bin is cut.
  std::string folder = dir.path() + "/v1.2";
  fs::create_directories(folder);
  app::SetupLogging({"-log=info"}, folder + "/tool.bin");
  spdlog::drop_all();
  std::string expected = DayFile(folder, std::chrono::system_clock::now());
  // Replaces six characters and keeps the underscore, so plexor_2024-03-05.log becomes
  // tool_2024-03-05.log. rfind skips any earlier match in the folder's path.
  expected.replace(expected.rfind("plexor_"), 6, "tool");
  EXPECT_TRUE(fs::exists(expected)) << expected;
}

}  // namespace

// The application object in this process (message boxes answered here) and the real
// program as child processes (single instance).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "app/CPlexorApp.h"
#include "app/program_path.h"
#include "app/single_instance.h"
#include "index/index_library.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/MessageBox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::WaitFor;

// The marker of this test process and the programs it starts (they inherit it): a window
// in use on this machine holds the product's own marker and never meets these tests.
const std::string kTestMarker = [] {
  std::string name = "plexor-test." + std::to_string(::getpid());
  setenv("PLEXOR_INSTANCE_MARKER", name.c_str(), 1);
  return name;
}();

// True while some process holds the test marker. Reads the kernel's socket table instead
// of binding the name, so that looking never takes the marker away from a starting program.
bool MarkerHeld() {
  const std::string suffix = "@" + kTestMarker;
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    if (line.ends_with(suffix)) return true;
  }
  return false;
}

// The programs under test start a whole window: a coarse poll leaves them the CPU.
constexpr auto kPoll = 20ms;

// The index library beside this test program, for the life of the object.
class IndexLibraryBeside {
 public:
  IndexLibraryBeside() : link_(app::FolderOf(app::ExecutablePath()) + "zarquin64.so") {
    fs::remove(link_);
    fs::create_symlink(INDEX_LIBRARY, link_);
  }
  ~IndexLibraryBeside() { fs::remove(link_); }

 private:
  std::string link_;
};

// The program's day logs (<program>_YYYY-MM-DD.log). Listed rather than named from the date,
// so that a run across midnight still finds the file the program wrote.
std::vector<std::string> DayLogs() {
  std::string program = app::ExecutablePath();
  std::string folder = fs::path(program).parent_path().string();
  std::string prefix = fs::path(program).filename().string() + "_";
  std::vector<std::string> logs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 14 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.ends_with(".log"))
      logs.push_back(entry.path().string());
  }
  return logs;
}

void RemoveDayLogs() {
  for (const std::string& log : DayLogs()) fs::remove(log);
}

class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window's settings go to a folder of the test's own, and so does the barred list
    // (in the user's config folder).
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(settings_.path()));
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) old_config_ = config;
    setenv("XDG_CONFIG_HOME", settings_.path().c_str(), 1);
    ASSERT_FALSE(MarkerHeld()) << "a test program of this run is still running";
    // As if a window were in use on this machine: it holds the product's marker, and the
    // tests run beside it all the same.
    in_use_ = std::make_unique<app::SingleInstance>(app::kSingleInstanceName);
    fs::remove(app::FolderOf(app::ExecutablePath()) + "zarquin64.so");
    RemoveDayLogs();
    CMessageBox::SetTestMode(true);
    CMessageBox::ClearHistory();
  }
  void TearDown() override {
    RemoveDayLogs();
    if (old_config_) {
      setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  testing_support::TempDir settings_;
  std::optional<std::string> old_config_;
  std::unique_ptr<app::SingleInstance> in_use_;
  char program_[32] = "app_shell_tests";
  char log_option_[32] = "-log=info";
  char* argv_[3] = {program_, log_option_, nullptr};
  int argc_ = 2;
};

TEST_F(AppShellTest, MissingIndexLibraryShowsTheMessageAndEnds) {
  CPlexorApp app;
  CMessageBox::SetNextAnswer(QMessageBox::Ok);
  EXPECT_FALSE(app.InitInstance(argc_, argv_));

  ASSERT_EQ(CMessageBox::History().size(), 1);
  const CMessageBox::Record& box = CMessageBox::History().front();
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_TRUE(box.title.isEmpty());
  EXPECT_EQ(box.text, QString::fromUtf8("加载 zarquin64.dll 失败！请在Quillon目录下运行。\r\n"
                                        "点击[确定]退出程序。"));
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(CMessageBox::PendingAnswers(), 0);
  EXPECT_EQ(IndexLibraryReferences(), 0);
  EXPECT_FALSE(MarkerHeld());  // a later start is accepted
  EXPECT_EQ(app.ExitInstance(), 0);
  // The start-up line was logged before the library was looked for.
  std::vector<std::string> logs = DayLogs();
  ASSERT_EQ(logs.size(), 1u);
  std::ifstream log(logs.front());
  std::string line;
  ASSERT_TRUE(std::getline(log, line)) << logs.front();
  EXPECT_NE(line.find("] [info] CPlexorApp::InitInstance"), std::string::npos) << line;
}

TEST_F(AppShellTest, RunsTheDialogAndGivesTheReferenceBack) {
  IndexLibraryBeside library;
  int references_while_open = -1;
  bool marker_while_open = false;
  bool dialog_seen = false;
  {
    QApplication qapp(argc_, argv_);
    CPlexorApp app;
    // Closes the main window once it is up.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* window = QApplication::activeModalWidget()) {
        dialog_seen = true;
        references_while_open = IndexLibraryReferences();
        marker_while_open = MarkerHeld();
        window->close();
      }
    });
    closer.start(100);
    EXPECT_FALSE(app.InitInstance(argc_, argv_));
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  EXPECT_TRUE(dialog_seen);
  EXPECT_EQ(references_while_open, 1);
  EXPECT_TRUE(marker_while_open);
  EXPECT_EQ(IndexLibraryReferences(), 0);
  EXPECT_FALSE(MarkerHeld());
  EXPECT_TRUE(CMessageBox::History().isEmpty());
}

TEST_F(AppShellTest, BadDriveOptionWarnsAndEndsBeforeAnythingElse) {
  char drive_option[] = "--drive";
  char drive_value[] = "Q=relative/folder";
  char* argv[] = {program_, log_option_, drive_option, drive_value, nullptr};
  int argc = 4;
  CPlexorApp app;
  CMessageBox::SetNextAnswer(QMessageBox::Ok);
  EXPECT_FALSE(app.InitInstance(argc, argv));
  ASSERT_EQ(CMessageBox::History().size(), 1);
  EXPECT_EQ(CMessageBox::History().front().icon, QMessageBox::Warning);
  // Under the window's own title, in Chinese, quoting the value.
  EXPECT_EQ(CMessageBox::History().front().title, QString::fromUtf8("Quillon游戏同步工具"));
  const QString text = CMessageBox::History().front().text;
  EXPECT_TRUE(text.contains(QString::fromUtf8("“Q=relative/folder”"))) << text.toStdString();
  EXPECT_TRUE(CMessageBox::History().front().text.contains(QString::fromUtf8("绝对路径")));
  EXPECT_TRUE(DayLogs().empty());  // logging was not set up yet
  EXPECT_EQ(app.ExitInstance(), 0);
}

// Starts the program with `option` (may be null); its settings and state stay in `home`
// when given.
pid_t StartProgram(const char* option = nullptr, const std::string& home = {}) {
  pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!home.empty()) {
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    }
    execl(PLEXOR_PROGRAM, PLEXOR_PROGRAM, option, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// The text of the program's day logs (beside it: its build folder is writable).
std::string ProgramLogText() {
  std::string text;
  for (const auto& entry : fs::directory_iterator(fs::path(PLEXOR_PROGRAM).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("plexor_") && name.ends_with(".log")) {
      std::ifstream in(entry.path());
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return text;
}

void RemoveProgramLogs() {
  for (const auto& entry : fs::directory_iterator(fs::path(PLEXOR_PROGRAM).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("plexor_") && name.ends_with(".log")) fs::remove(entry.path());
  }
}

bool Running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

TEST_F(AppShellTest, SecondProgramLeavesAtOnceAndAKilledFirstFreesTheMarker) {
  pid_t first = StartProgram();
  ASSERT_TRUE(WaitFor(MarkerHeld, 20s, kPoll));

  auto started = std::chrono::steady_clock::now();
  pid_t second = StartProgram();
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, 10s, kPoll));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Running(first));

  kill(first, SIGKILL);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_FALSE(MarkerHeld());

  pid_t third = StartProgram();
  EXPECT_TRUE(WaitFor(MarkerHeld, 20s, kPoll));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Running(third));
  kill(third, SIGKILL);
  waitpid(third, &status, 0);
}

// A second start asks the first to bring its window to the front, then leaves with 0; the
// first stays and says in its log that it did.
TEST_F(AppShellTest, SecondStartBringsTheFirstWindowToTheFront) {
  testing_support::TempDir home;
  RemoveProgramLogs();
  char log_info[] = "-log=info";
  pid_t first = StartProgram(log_info, home.path());
  ASSERT_TRUE(WaitFor(MarkerHeld, 20s, kPoll));
  ASSERT_TRUE(WaitFor([] { return ProgramLogText().find("CPlexorApp::InitInstance") !=
                                  std::string::npos; }, 20s, kPoll));
  EXPECT_EQ(ProgramLogText().find("brought to the front"), std::string::npos);

  pid_t second = StartProgram(nullptr, home.path());
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, 10s, kPoll));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(WaitFor([] { return ProgramLogText().find("window brought to the front") !=
                                 std::string::npos; }, 20s, kPoll))
      << ProgramLogText();
  EXPECT_TRUE(Running(first));
  kill(first, SIGKILL);
  waitpid(first, &status, 0);
  RemoveProgramLogs();
}

// --version is answered before Qt starts: the program needs no display for it (nor a
// platform plugin, which without a display would end the program at once).
TEST_F(AppShellTest, VersionNeedsNoDisplay) {
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  testing_support::ProcessResult r = testing_support::RunProgram(PLEXOR_PROGRAM, {"--version"});
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("plexor ") + PLEXOR_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace

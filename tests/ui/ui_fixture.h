// Helpers of the window's tests: games described by their files' sizes, the window's
// settings in a folder of their own, slowed engine calls, and the dialog's controls found
// by name.
#pragma once

#include <QtTest>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_hook.h"
#include "support/game_drives.h"
#include "support/temp_dir.h"

class CPlexorDlg;

namespace ui_test {

struct Game {
  std::string folder;  // relative to the drive root, '/'-separated ("Games/Hero")
  uint64_t id;
  // Files relative to the game folder and their sizes; the bytes are random, seeded by
  // the file's path, so that every file differs.
  std::map<std::string, size_t> files;
};

// The drives of the window's tests: S (source), T (target) and a spare drive U.
inline constexpr const char16_t* kWindowDrives = u"STU";

// Writes the game's files on the source drive of `drives` and builds its index; the bytes
// of each file are random bytes seeded by its path. `on_target` puts an identical copy
// (files and index) on the target as well.
void AddGame(const testing_support::GameDrives& drives, const Game& game, bool on_target = false);

// Makes every engine call of kind `op` take `ms` milliseconds longer, for the life of the
// object. Create it before the threads that make the calls, end it after they have ended.
class SlowCalls {
 public:
  SlowCalls(platform::SysOp op, int ms);
  ~SlowCalls();
  SlowCalls(const SlowCalls&) = delete;
  SlowCalls& operator=(const SlowCalls&) = delete;
};

// The window's settings in a temporary folder of their own, under a test organisation, for
// the life of the object, and the barred list in the same folder (the user's config folder
// for the process); Clear() forgets everything kept so far.
class TestSettings {
 public:
  TestSettings();
  TestSettings(const TestSettings&) = delete;
  TestSettings& operator=(const TestSettings&) = delete;
  void Clear();
  // Where the barred list is kept.
  std::string BarredListPath() const;

 private:
  testing_support::TempDir folder_;
};

// The dialog's controls by object name; fails the test when one is missing.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
  if (!widget) qFatal("control %s not found", name);
  return widget;
}

// Types `letter` into a drive box as the user would.
void TypeDrive(CPlexorDlg& dialog, const char* box, const QString& letter);
// Clicks the scan link and waits until the scan has been wound down.
bool ScanAndWait(CPlexorDlg& dialog, int timeout_ms = 20000);
// Waits until the sync has been wound down (the button reads 开始同步 again).
bool WaitSyncEnd(CPlexorDlg& dialog, int timeout_ms = 60000);
// Texts of one column, top to bottom.
QStringList ColumnTexts(CPlexorDlg& dialog, int column);

}  // namespace ui_test

// A window's bars never get lost to a barred list that cannot be written: they hold in
// the window until it closes, and an earlier version's bars stay in the settings until the
// list has them.
#include "present/window_bars.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using Ids = std::set<uint32_t>;

class OldSettings : public SettingsStore {
 public:
  std::optional<Ids> old_barred;
  std::u16string SourceDrive() const override { return {}; }
  std::u16string TargetDrive() const override { return {}; }
  int Depth() const override { return 0; }
  void SetScanInputs(const std::u16string&, const std::u16string&, int) override {}
  std::optional<Ids> OldBarredGames() const override { return old_barred; }
  void DropOldBarredGames() override { old_barred.reset(); }
};

class WindowBarsTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir.path() + "/config"; }
  // A file where the list's folder should be: no edit can be saved.
  void BlockTheList() { std::ofstream(Folder()) << "not a folder"; }
  void UnblockTheList() { std::filesystem::remove(Folder()); }
  Ids ReadList() const { return BarredGames(Folder() + "/barred-games").Read().ids; }

  TempDir dir;
  WindowBars bars{BarredGames(Folder() + "/barred-games")};
};

TEST_F(WindowBarsTest, ABarTheListCannotSaveHoldsUntilAllowed) {
  BlockTheList();
  EXPECT_NE(bars.Edit({3, 4}, true), u"");
  std::u16string problem;
  EXPECT_EQ(bars.Read(problem), (Ids{3, 4}));
  EXPECT_EQ(problem, u"");  // a missing list is no problem

  // Allowing one lifts it in the window even though the list still cannot be written.
  bars.Edit({3}, false);
  EXPECT_EQ(bars.Read(problem), (Ids{4}));

  // Once the list can be written, a new bar goes into it; the held one still holds.
  UnblockTheList();
  EXPECT_EQ(bars.Edit({5}, true), u"");
  EXPECT_EQ(ReadList(), (Ids{5}));
  EXPECT_EQ(bars.Read(problem), (Ids{4, 5}));
  // A bar saved at last is no longer the window's alone.
  EXPECT_EQ(bars.Edit({4}, true), u"");
  EXPECT_EQ(ReadList(), (Ids{4, 5}));
  bars.Edit({4}, false);
  EXPECT_EQ(bars.Read(problem), (Ids{5}));
}

TEST_F(WindowBarsTest, OldBarsLeaveTheSettingsOnlyForTheList) {
  OldSettings settings;
  settings.old_barred = Ids{1, 2};
  BlockTheList();
  EXPECT_NE(bars.TakeOver(settings), u"");
  EXPECT_EQ(settings.old_barred, (Ids{1, 2}));  // kept for the next start
  std::u16string problem;
  EXPECT_EQ(bars.Read(problem), (Ids{1, 2}));  // and barred meanwhile

  UnblockTheList();
  WindowBars next{BarredGames(Folder() + "/barred-games")};
  EXPECT_EQ(next.TakeOver(settings), u"");
  EXPECT_FALSE(settings.old_barred.has_value());
  EXPECT_EQ(ReadList(), (Ids{1, 2}));

  // Nothing kept: nothing to do.
  EXPECT_EQ(next.TakeOver(settings), u"");
  EXPECT_EQ(ReadList(), (Ids{1, 2}));
}

}  // namespace

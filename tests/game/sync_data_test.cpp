#include <gtest/gtest.h>

#include <optional>

#include "game/sync_data.h"

TEST(SyncData, StateTextOfEachState) {
  SyncData e(1, u"G", u"D:\\G", u"E:\\G");
  EXPECT_EQ(StateText(e), u"等待同步");
  EXPECT_EQ(e.GetPercent(), 0);
  struct Case {
    SyncState state;
    std::u16string text;
  } cases[] = {{Excluded, u"不同步"},  {Waiting, u"等待同步"}, {Comparing, u"正在对比"},
               {Syncing, u"正在同步 0%"}, {Cancelled, u"取消同步"}, {Failed, u"同步失败()"},
               {Synced, u"已最新"},    {UpToDate, u"已最新"},   {static_cast<SyncState>(42), u""}};
  for (const auto& c : cases) {
    e.SetState(c.state);
    EXPECT_EQ(StateText(e), c.text) << c.state;
  }
  EXPECT_EQ(StateNames().size(), 6u);
}

// The one-line form every list shows: the system's line breaks become spaces, a lone break
// inside (a name's) stays for the front end to show, and the warning follows the state in
// the marks the caller gives.
TEST(SyncData, StateTextIsOneLineWithTheWarning) {
  struct Case {
    SyncState state;
    std::u16string error, warning, text;
  } cases[] = {
      {Failed, u"T:\\g\\a.bin\r\n拒绝访问。\r\n", u"", u"同步失败(T:\\g\\a.bin 拒绝访问。)"},
      {Failed, u" 无法写入[a\nb]\r\n", u"w\r\n", u"同步失败(无法写入[a\nb])（警告: w）"},
      {Synced, u"", u"目标不能保存属性[x]\r\n", u"已最新（警告: 目标不能保存属性[x]）"},
      {Cancelled, u"", u"\r\n", u"取消同步"},
  };
  for (const auto& c : cases) {
    SyncData e(1, u"G", u"a", u"b");
    if (!c.error.empty()) e.SetErrorText(c.error);
    e.SetState(c.state);
    if (!c.warning.empty()) e.SetWarningText(c.warning);
    EXPECT_EQ(StateText(e), c.text) << c.state;
  }
  SyncData e(1, u"G", u"a", u"b");
  e.SetWarningText(u"w");
  EXPECT_EQ(StateText(e, {u" [", u"]"}), u"等待同步 [w]");
  EXPECT_EQ(OneLine(u"\r\n a\r\nb\rc \n"), u"a b\rc");
}

TEST(SyncData, PercentIsTruncatedAndKeptToEightBits) {
  SyncData e(1, u"G", u"a", u"b");
  e.SetTotalBytes(3);
  e.AddCopied(2);
  EXPECT_EQ(e.GetPercent(), 66);
  e.SetState(Syncing);
  EXPECT_EQ(StateText(e), u"正在同步 66%");
  e.ResetCopied();
  e.SetTotalBytes(1);
  e.AddCopied(3);  // 300 % keeps its low 8 bits
  EXPECT_EQ(e.GetPercent(), 300 & 0xFF);
}

// The close of a big game takes seconds at 100 %: the entry says it is finishing, and a
// task that starts over is not.
TEST(SyncData, AFinishingSyncSaysSoUntilItsTaskStartsOver) {
  SyncData e(1, u"G", u"a", u"b");
  e.SetState(Syncing);
  e.SetTotalBytes(4);
  e.AddCopied(4);
  EXPECT_FALSE(e.GetFinishing());
  EXPECT_EQ(StateText(e), u"正在同步 100%");
  e.SetFinishing(true);
  EXPECT_EQ(StateText(e), u"正在完成同步");
  // Only a Syncing entry reads so.
  for (SyncState state : {Comparing, Synced, Cancelled}) {
    e.SetState(state);
    EXPECT_EQ(StateText(e), StateNames().at(state)) << state;
  }
  e.SetState(Syncing);
  e.ResetCopied();
  EXPECT_FALSE(e.GetFinishing());
  EXPECT_EQ(StateText(e), u"正在同步 0%");
}

// A task that starts over compares and copies from nothing again; the totals a plan of the
// run gave the entry stay until the task sets its own.
TEST(SyncData, ResetCopiedKeepsThePlannedTotals) {
  SyncData e(1, u"G", u"a", u"b");
  e.SetTotalBytes(1000);
  e.SetCompareProgress(0, 4000);
  EXPECT_EQ(e.GetComparePercent(), 0);
  e.SetCompareProgress(1000, 4000);
  EXPECT_EQ(e.GetCompareDone(), 1000u);
  EXPECT_EQ(e.GetComparePercent(), 25);
  e.AddCopied(300);
  e.SetDamage(2, 1);
  e.SetWarningText(u"w");
  e.ResetCopied();
  EXPECT_EQ(e.GetCopiedBytes(), 0u);
  EXPECT_EQ(e.GetCompareDone(), 0u);
  EXPECT_EQ(e.GetDamagedBlocks(), 0u);
  EXPECT_EQ(e.GetWarningText(), u"");
  EXPECT_EQ(e.GetTotalBytes(), 1000u);
  EXPECT_EQ(e.GetCompareTotal(), 4000u);
}

TEST(SyncData, FirstFailureStays) {
  SyncData e(1, u"G", u"a", u"b");
  e.ApplyTaskOutcome(Failed, u"读文件失败");
  EXPECT_EQ(e.GetState(), Failed);
  e.ApplyTaskOutcome(Cancelled, u"");  // a later stop changes nothing
  EXPECT_EQ(e.GetState(), Failed);
  EXPECT_EQ(e.GetErrorText(), u"读文件失败");
  e.SetErrorText(u"另一个错误");  // another kind of exception replaces the text
  EXPECT_EQ(e.GetState(), Failed);
  EXPECT_EQ(e.GetErrorText(), u"另一个错误");

  SyncData f(2, u"G", u"a", u"b");
  f.SetState(Syncing);
  f.SetErrorText(u"");  // an empty text clears the text and leaves the state
  EXPECT_EQ(f.GetState(), Syncing);
  f.ApplyTaskOutcome(static_cast<SyncState>(17), u"x");  // an unknown outcome fails the game
  EXPECT_EQ(f.GetState(), Failed);

  SyncData g(3, u"G", u"a", u"b");
  g.ApplyTaskOutcome(Cancelled, u"");
  EXPECT_EQ(g.GetState(), Cancelled);
  g.MarkSyncedUnlessEnded();
  EXPECT_EQ(g.GetState(), Cancelled);
  g.SetState(Syncing);
  g.MarkSyncedUnlessEnded();
  EXPECT_EQ(g.GetState(), Synced);
}

// Ids as a user writes them (plexor-cli's words, the barred list's lines).
TEST(GameIdTest, TakesOnlyDecimalIdsThatFitAGameEntry) {
  struct Case {
    const char* text;
    std::optional<uint32_t> id;
  } cases[] = {
      {"1", 1u},           {"4294967295", 4294967295u}, {"0012", 12u},
      {"0", std::nullopt}, {"4294967296", std::nullopt}, {"99999999999", std::nullopt},
      {"", std::nullopt},  {"-1", std::nullopt},         {"+5", std::nullopt},
      {"12a", std::nullopt}, {" 7", std::nullopt},       {"1.5", std::nullopt},
      {"0x10", std::nullopt}, {"000000000042", 42u}, {"18446744073709551617", std::nullopt},
  };
  for (const auto& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(ParseGameId(c.text, id), c.id.has_value()) << c.text;
    if (c.id) {
      EXPECT_EQ(id, *c.id) << c.text;
    }
  }
}

// The end of a run summed up: each game once, by its state at the end of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "present/row_texts.h"
#include "present/run_summary.h"

namespace {

// One game of a made-up run. The defaults let a case name only what matters to it: {Failed} is a
// game that wrote nothing, was not verified and had no damage.
struct Entry {
  SyncState state;
  uint32_t written = 0;
  bool verify = false;
  uint64_t damaged_files = 0;
};

// Builds the games with ids counting up from 1. Total and copied bytes are set alike, so a game's
// written amount is its whole total whatever its end state.
std::vector<SyncDataPtr> MakeRun(const std::vector<Entry>& entries) {
  std::vector<SyncDataPtr> games;
  uint32_t id = 0;
  for (const Entry& e : entries) {
    auto game = std::make_shared<SyncData>(++id, u"G", u"S:\\G", u"T:\\G");
    game->SetTotalBytes(e.written);
    game->AddCopied(e.written);
    game->SetVerify(e.verify);
    // Blocks come first, then files. Three blocks to a file keep the two numbers apart, so 3 files
    // must be reported with 9 blocks.
    game->SetDamage(e.damaged_files * 3, e.damaged_files);
    game->SetState(e.state);
    games.push_back(game);
  }
  return games;
}

// Bytes and seconds are fixed, not summed from the entries: 1536 bytes read as 1.5 KiB and 65
// seconds as 01:05 in every case.
std::string Summary(const std::vector<Entry>& entries, const std::u16string& log = u"") {
  return platform::ToUtf8(SummaryText(CountRun(MakeRun(entries)), 1536, 65, log));
}

TEST(RunSummary, CountsEachGameOnceByItsEndState) {
  const struct {
    std::vector<Entry> run;
    const char* summary;
  } cases[] = {
      // One verify that repaired: no "synced" and no list-wide "up to date" beside it.
      {{{Synced, 4096, true, 2}}, "校验结束: 修复 1 个；写入 1.5 KiB，用时 01:05"},
      {{{Synced, 0, true, 0}}, "校验结束: 校验无误 1 个；写入 1.5 KiB，用时 01:05"},
      // Updated and already up to date told apart; a game a stop left waiting is cancelled.
      {{{Synced, 100}, {Synced, 0}, {Cancelled}, {Waiting}},
       "同步结束: 更新 1 个，原已最新 1 个，取消 2 个；写入 1.5 KiB，用时 01:05"},
      {{{Failed}, {Excluded}, {Syncing}},
       "同步结束: 失败 1 个，取消 1 个，不同步 1 个；写入 1.5 KiB，用时 01:05"},
      {{}, "同步结束: 没有游戏；写入 1.5 KiB，用时 01:05"},
  };
  for (const auto& c : cases) EXPECT_EQ(Summary(c.run), c.summary);
}

// Both runs are given the same log path, so only the failed game can account for its showing up in
// the text.
TEST(RunSummary, NamesTheLogOnlyAfterAFailure) {
  EXPECT_EQ(Summary({{Failed}}, u"/var/log/plexor"),
            "同步结束: 失败 1 个；写入 1.5 KiB，用时 01:05；日志见 /var/log/plexor");
  EXPECT_EQ(Summary({{Synced, 5}}, u"/var/log/plexor"),
            "同步结束: 更新 1 个；写入 1.5 KiB，用时 01:05");
}

TEST(RunSummary, LogLineCarriesTheWholeOutcome) {
  auto failed = MakeRun({{Failed}})[0];
  // The stored text ends in a line break, which must not reach the one-line log entry.
  failed->SetErrorText(u"写目标文件[a.bin]:磁盘空间不足\r\n");
  EXPECT_EQ(OutcomeLogText(*failed), "failed: 写目标文件[a.bin]:磁盘空间不足");
  auto synced = MakeRun({{Synced, 2048}})[0];
  synced->SetWarningText(u"属性未能保留\r\n");
  EXPECT_EQ(OutcomeLogText(*synced), "synced, 2.0 KiB written; warning: 属性未能保留");
  EXPECT_EQ(OutcomeLogText(*MakeRun({{Synced, 0, true, 3}})[0]), "repaired 3 files (9 blocks)");
  EXPECT_EQ(OutcomeLogText(*MakeRun({{Waiting}})[0]), "cancelled");
}

// For a verified game the result of the check replaces the written amount: 100 bytes written with
// 2 damaged files shows the 2 repaired files.
TEST(RowTexts, StateCellSaysWhatThisRunDid) {
  const struct {
    Entry entry;
    const char* text;
  } cases[] = {
      {{Synced, 3 * 1024 * 1024}, "已最新（本次写入 3.0 MiB）"},
      {{Synced, 0}, "已最新"},
      {{Synced, 0, true, 0}, "已最新（校验无误）"},
      {{Synced, 100, true, 2}, "已最新（已修复 2 个文件）"},
      {{UpToDate}, "已最新"},
      {{Excluded}, "不同步"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ToUtf8(StateCellText(*MakeRun({c.entry})[0])), c.text);
  auto failed = MakeRun({{Failed}})[0];
  failed->SetErrorText(u"打开源索引失败\r\n");
  EXPECT_EQ(platform::ToUtf8(StateCellText(*failed)), "同步失败(打开源索引失败)");
  EXPECT_TRUE(LookOf(*failed).failed);
}

// A CR LF pair becomes one space, not two, and blanks at either end are dropped.
TEST(RowTexts, OneLine) {
  EXPECT_EQ(WithoutLineBreaks(u"  a\r\nb\rc\n  "), u"a b c");
  EXPECT_EQ(WithoutLineBreaks(u"\r\n"), u"");
}

}  // namespace

// The batch status: each entry state counted once, in the one place every front end asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/batch_status.h"

namespace {

// One entry as a batch may hold it.
struct Entry {
  SyncState state;
  uint32_t copied = 0;    // bytes its task copied
  bool verify = false;    // a verify-and-repair
  uint64_t damaged = 0;   // files the verify found damaged
};

// Builds an entry as a finished task would leave it: the total equals the copied bytes, so 100
// copied reads as 100 of 100. A Synced entry with 0 copied is the one that counts as unchanged.
SyncDataPtr Make(const Entry& e, uint32_t id) {
  auto entry = std::make_shared<SyncData>(id, u"G", u"S:\\G", u"T:\\G");
  entry->SetTotalBytes(e.copied);
  entry->AddCopied(e.copied);
  entry->SetVerify(e.verify);
  // The first number is twice the file count, so the two arguments differ whenever there is
  // damage.
  entry->SetDamage(e.damaged * 2, e.damaged);
  entry->SetState(e.state);
  return entry;
}

// Ids run from 1 in the order of the entries, so no entry gets id 0.
std::vector<SyncDataPtr> Batch(const std::vector<Entry>& entries) {
  std::vector<SyncDataPtr> games;
  uint32_t id = 0;
  for (const Entry& e : entries) games.push_back(Make(e, ++id));
  return games;
}

// Counts in the order games, pending, synced, unchanged, up to date, failed, cancelled,
// excluded, repaired.
std::vector<size_t> Counts(const BatchStatus& s) {
  // The cases compare by position, so a change of order here must be made in every expected list
  // too.
  return {s.games,  s.pending,   s.synced,   s.unchanged, s.up_to_date,
          s.failed, s.cancelled, s.excluded, s.repaired};
}

TEST(BatchStatus, CountsEachState) {
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    // Pending to excluded split the games between them and add up to the first number: the first
    // mixed run gives 1+1+0+1+1+0+1 = 5. Repaired stands outside that sum, because a repaired game
    // is also counted as synced. It counts games, not files: one entry with 2 damaged files adds
    // 1.
    std::vector<size_t> counts;
    // True when nothing is pending, so an empty batch is final as well.
    bool all_final;
    // Needs a final batch with no failed or cancelled game; excluded games do not stand in its
    // way.
    bool all_succeeded;
  } cases[] = {
      {"empty batch", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true, true},
      {"waiting", {{Waiting}}, {1, 1, 0, 0, 0, 0, 0, 0, 0}, false, false},
      {"comparing", {{Comparing}}, {1, 1, 0, 0, 0, 0, 0, 0, 0}, false, false},
      {"syncing", {{Syncing, 100}}, {1, 1, 0, 0, 0, 0, 0, 0, 0}, false, false},
      {"synced with bytes", {{Synced, 100}}, {1, 0, 1, 0, 0, 0, 0, 0, 0}, true, true},
      {"synced without a byte", {{Synced}}, {1, 0, 0, 1, 0, 0, 0, 0, 0}, true, true},
      {"up to date", {{UpToDate}}, {1, 0, 0, 0, 1, 0, 0, 0, 0}, true, true},
      {"failed", {{Failed}}, {1, 0, 0, 0, 0, 1, 0, 0, 0}, true, false},
      {"cancelled", {{Cancelled}}, {1, 0, 0, 0, 0, 0, 1, 0, 0}, true, false},
      {"unknown code counts as cancelled", {{static_cast<SyncState>(42)}}, {1, 0, 0, 0, 0, 0, 1, 0, 0}, true, false},
      {"excluded", {{Excluded}}, {1, 0, 0, 0, 0, 0, 0, 1, 0}, true, true},
      {"repair that rewrote files",
       {{Synced, 100, true, 2}}, {1, 0, 1, 0, 0, 0, 0, 0, 1}, true, true},
      {"verify that found nothing",
       {{Synced, 0, true, 0}}, {1, 0, 0, 1, 0, 0, 0, 0, 0}, true, true},
      // Damage found, but the repair did not end Synced: nothing was repaired.
      {"verify that failed", {{Failed, 100, true, 2}}, {1, 0, 0, 0, 0, 1, 0, 0, 0}, true, false},
      {"mixed run, one still running",
       {{Synced, 5}, {UpToDate}, {Failed}, {Syncing, 5}, {Excluded}},
       {5, 1, 1, 0, 1, 1, 0, 1, 0}, false, false},
      {"mixed run, all ended well",
       {{Synced, 5}, {Synced}, {UpToDate}, {Excluded}, {Synced, 9, true, 1}},
       {5, 0, 2, 1, 1, 0, 0, 1, 1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchStatus status = CountBatch(Batch(c.entries));
    EXPECT_EQ(Counts(status), c.counts);
    EXPECT_EQ(status.AllFinal(), c.all_final);
    EXPECT_EQ(status.AllSucceeded(), c.all_succeeded);
  }
}

TEST(BatchStatus, EmptyEntriesAreNotCounted) {
  std::vector<SyncDataPtr> games = Batch({{Failed}, {Waiting}});
  // The null goes between the two entries, so the count has to step over it and still reach the
  // Waiting one: 2 games, 1 pending, 1 failed.
  games.insert(games.begin() + 1, nullptr);
  EXPECT_EQ(Counts(CountBatch(games)), (std::vector<size_t>{2, 1, 0, 0, 0, 1, 0, 0, 0}));
}

// A state outside the enum, here 42, is final too. This agrees with CountBatch, which counts it as
// cancelled and not as pending, so such an entry cannot keep a batch from being final.
TEST(BatchStatus, FinalStates) {
  for (SyncState state : {Waiting, Comparing, Syncing}) EXPECT_FALSE(IsFinal(state)) << state;
  const SyncState ended[] = {Excluded, Cancelled, Failed, Synced, UpToDate, static_cast<SyncState>(42)};
  for (SyncState state : ended) EXPECT_TRUE(IsFinal(state)) << state;
}

}  // namespace

// SyncData: one game as the system knows it, from the scan that found it on.
//
// Shared between the scan result, the window's rows, the sync manager and the game's
// sync task, on several threads; `mutex` guards the changing fields, and every
// operation holds it for its own duration only (a caller's test-then-set is two
// operations). The four identity fields never change after construction and are read
// without the lock.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/thread_annotations.h"

// The states of a game. Their names stand on their own in the code (`using enum` below):
// Waiting, Failed, ...; they are ordered as the rows sort by state.
enum class SyncState : int32_t {
  Excluded = -1,   // the user barred the game from syncing
  Waiting = 0,     // takes part in the next sync
  Comparing = 1,   // its sync task compares source and target
  Syncing = 2,     // its sync task copies blocks
  Cancelled = 3,   // its sync was stopped
  Failed = 4,      // its sync failed; error_text says why
  Synced = 5,      // synced since the program started
  UpToDate = 6,    // the scan found the target's index identical to the source's
};
using enum SyncState;
// Writes the state's number (as a test's message or a log shows it).
std::ostream& operator<<(std::ostream& out, SyncState state);

struct SyncData {
  SyncData(uint32_t id, std::u16string name, std::u16string source, std::u16string target);
  SyncData(const SyncData&) = delete;
  SyncData& operator=(const SyncData&) = delete;

  // Constant after construction.
  const uint32_t game_id;
  const std::u16string game_name;
  const std::u16string source_path;
  const std::u16string target_path;

  SyncState GetState() const;
  void SetState(SyncState state);
  // copied × 100 / total in double precision, truncated, low 8 bits; 0 when total is 0.
  uint8_t GetPercent() const;
  std::u16string GetErrorText() const;
  // Sets the text; a non-empty text also makes the state Failed.
  void SetErrorText(const std::u16string& text);
  // How a task ended early: Cancelled (a stop) or Failed with `message` (any other
  // `outcome` counts as Failed). Nothing when Failed or Excluded already: the first failure
  // of a task stays, and so does a bar set while the task winds down.
  void ApplyTaskOutcome(SyncState outcome, const std::u16string& message);
  // A task starts over: bytes copied and compared, damage, warning and finishing go back
  // to nothing. The totals stay (those of a plan of the run, until the task sets its own).
  void ResetCopied();
  void AddCopied(uint32_t bytes);
  void SetTotalBytes(uint64_t bytes);
  uint64_t GetCopiedBytes() const;
  uint64_t GetTotalBytes() const;
  // State ends Synced when it is Waiting, Comparing or Syncing, in one hold of the lock.
  void MarkSyncedUnlessEnded();

  // Verify-and-repair: when set before the task starts, the sync compares every file of
  // the target with the source's digests, whatever the target's index says, and copies
  // what differs. Cleared by nothing: a verified entry stays one.
  void SetVerify(bool on);
  bool GetVerify() const;
  // What the comparison found damaged on the target (blocks and files to rewrite).
  void SetDamage(uint64_t blocks, uint64_t files);
  uint64_t GetDamagedBlocks() const;
  uint64_t GetDamagedFiles() const;
  // Progress of the comparison, in bytes of file contents read to compare them with the
  // source's digests (an interrupted sync, verify-and-repair): read so far, and all it
  // reads. Comparisons by sizes, times or indexes read no contents and count none.
  void SetCompareProgress(uint64_t done, uint64_t total);
  uint64_t GetCompareDone() const;
  uint64_t GetCompareTotal() const;
  // Percent of the comparison done, 0 to 100; 0 while nothing is known.
  uint8_t GetComparePercent() const;
  // Set by the task once every block is written, while it closes the game (the flush,
  // the new index, the deletions): a big game can take seconds there at 100 %.
  void SetFinishing(bool on);
  bool GetFinishing() const;
  // A remark that does not fail the game (e.g. an attribute the target cannot hold).
  // The first one of a sync stays (true when this one did); ResetCopied clears it.
  bool SetWarningText(const std::u16string& text);
  std::u16string GetWarningText() const;

 private:
  mutable platform::Mutex mutex;
  SyncState state GUARDED_BY(mutex) = Waiting;
  uint64_t copied_bytes GUARDED_BY(mutex) = 0;
  uint64_t total_bytes GUARDED_BY(mutex) = 0;
  std::u16string error_text GUARDED_BY(mutex);
  std::u16string warning_text GUARDED_BY(mutex);
  bool verify GUARDED_BY(mutex) = false;
  uint64_t damaged_blocks GUARDED_BY(mutex) = 0;
  uint64_t damaged_files GUARDED_BY(mutex) = 0;
  uint64_t compare_done GUARDED_BY(mutex) = 0;
  uint64_t compare_total GUARDED_BY(mutex) = 0;
  bool finishing GUARDED_BY(mutex) = false;
};

using SyncDataPtr = std::shared_ptr<SyncData>;

// Display names of the states that have a fixed text (Syncing and Failed are formatted).
const std::map<SyncState, std::u16string>& StateNames();

// A text of the engine on one line: the system's line breaks (CRLF, with which its texts
// break lines and end) become one space, and line breaks and blanks at either end go. A
// lone CR or LF inside stays: it belongs to a name, which each front end shows its own way
// (plexor-cli escapes it, the window draws a space).
std::u16string OneLine(std::u16string text);

// How a front end sets a game's warning after its state: between `open` and `close`.
struct WarningMarks {
  std::u16string_view open;
  std::u16string_view close;
};
// The windows' list: "已最新（警告: ...）".
inline constexpr WarningMarks kWindowWarning{u"（警告: ", u"）"};

// `text` followed by `entry`'s warning (on one line) between `marks`; `text` alone when the
// entry has none.
std::u16string WithWarning(std::u16string text, SyncData& entry,
                           WarningMarks marks = kWindowWarning);

// The state of `entry` on one line, as every list shows it: the state's name (a Syncing
// entry its percent, or "正在完成同步" once it is finishing), a failure as
// "同步失败(<its text on one line>)", then the warning, if any, between `marks`.
std::u16string StateText(SyncData& entry, WarningMarks marks = kWindowWarning);

// A game id as a user writes one: decimal digits only, 1 to 4294967295 (a game entry holds
// a 32-bit id; 0 names no game).
bool ParseGameId(std::string_view text, uint32_t& id);

// BarredGames: the games the café's administrator barred from syncing, by game id. The
// list belongs to the machine's user, not to one program: the window bars and allows games
// in it, plexor-cli reads it for every scan and sync and edits it with `bar` and `allow`.
//
// It is one plain-text file, one id a line (blank lines and lines starting with '#' are
// ignored), at <the user's config folder>/plexor/barred-games: $XDG_CONFIG_HOME/plexor or
// ~/.config/plexor on Linux, %APPDATA%\plexor on Windows. The file is read afresh every time
// (another program may have changed it) and replaced whole (a temporary file renamed over
// it), so a reader never meets half a file; edits take a lock file beside it, so that two
// programs editing at once lose neither's change.
//
// A file that cannot be read counts as an empty list, and says why; a file with lines that
// are no game id keeps every id that can be read. An edit never replaces a file it could
// not read; the lines it could not read are kept in the new file as comments.
//
// The object holds only the path: any thread may use its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/sync_data.h"
#include "platform/win_types.h"

// What a read of the list found.
struct BarredRead {
  enum class Status {
    kRead,        // the whole file was read
    kMissing,     // there is no file (yet): nothing is barred
    kDamaged,     // some lines are no game id; the ids of the others are in `ids`
    kUnreadable,  // the file could not be read (`error` says why): nothing counts as barred
  };
  Status status = Status::kMissing;
  std::set<uint32_t> ids;
  std::vector<size_t> bad_lines;  // kDamaged: the lines (from 1) that are no game id
  std::vector<std::string> bad_texts;  // and what they hold
  WinError error = 0;             // kUnreadable: why
  std::u16string problem;         // kDamaged, kUnreadable: what to tell the user

  bool Whole() const { return status == Status::kRead || status == Status::kMissing; }
};

// What an edit did.
struct BarredEdit {
  bool saved = false;          // false: the file was left as it was, `problem` says why
  std::set<uint32_t> barred;   // ids the edit added to the list
  std::set<uint32_t> allowed;  // ids the edit took off the list
  std::set<uint32_t> ids;      // the list after the edit (before it, when not saved)
  std::u16string problem;      // why nothing was saved, or what was wrong with the file read
};

class BarredGames {
 public:
  // The list at its usual place (DefaultPath()).
  BarredGames();
  // The list in the file at the host path `path`.
  explicit BarredGames(std::string path);

  // <config folder>/plexor/barred-games; empty when the user has no config folder.
  static std::string DefaultPath();
  const std::string& path() const { return path_; }

  // Reads the file now.
  BarredRead Read() const;
  // Adds `bar` to the list and takes `allow` off it (an id in both ends barred), as one
  // change under the lock; writes the file only when the list changes. Waits up to
  // `lock_wait` for another program's edit to end.
  BarredEdit Edit(const std::set<uint32_t>& bar, const std::set<uint32_t>& allow,
                  std::chrono::milliseconds lock_wait = std::chrono::seconds(10)) const;

  // The lock file that edits take (the list's path with ".lock").
  std::string LockPath() const { return path_ + ".lock"; }

 private:
  std::string path_;
};

// Parses the list's text (`path` only names the file in the problem text).
BarredRead ParseBarredList(std::string_view text, const std::string& path);
// The text of a list: a comment that says what the file is, the ids in ascending order,
// and `unreadable` (lines an earlier file held that are no game id) as comments.
std::string FormatBarredList(const std::set<uint32_t>& ids,
                             const std::vector<std::string>& unreadable = {});

// Every game in `games` that the scan left Waiting and whose id is in `barred` becomes
// Excluded (with `up_to_date_too`, an UpToDate one as well: a run that would read it
// through). Returns how many changed.
size_t ApplyBarredList(const std::vector<SyncDataPtr>& games, const std::set<uint32_t>& barred,
                       bool up_to_date_too = false);

// Options shared by `scan` and `sync`: --source, --target, --depth, --include-barred (and
// for sync --dry-run, --verify).
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"
#include "game/sync_data.h"

namespace cli {

struct ScanOptions {
  // As given on the command line.
  std::string source_text, target_text, depth_text;
  // Whether each option was on the command line (an empty value is no default).
  bool source_given = false, target_given = false, depth_given = false;
  // Set by CheckScanOptions.
  char16_t source = 0;
  char16_t target = 0;
  int depth = 3;
  bool include_barred = false;  // the barred list is not read: every game takes part
  bool dry_run = false;  // sync only
  bool verify = false;   // sync only
};

// Adds the command `name` of `app` with these options (`for_sync` adds --dry-run and
// --verify); `run` gets them as given and the words no option took.
void AddScanningCommand(CLI::App& app, CommandRuns& runs, const char* name,
                        const char* description, bool for_sync,
                        int (*run)(ScanOptions& options, const std::vector<std::string>& extras));

// Checks what was given; false with a reason on a usage error: a word no option took
// (the first of `extras`), missing or equal letters, a depth outside 2 to 6, a letter that
// is not mapped to a present drive.
bool CheckScanOptions(const std::vector<std::string>& extras, ScanOptions& options,
                      std::string& error);

// The barred list applied to the scanned `games` (ApplyBarredList; `up_to_date_too` for a
// run that reads every target through), unless --include-barred was given. The list is read
// now; what was wrong with it is said on stderr, and the ids that could be read count.
void ApplyBarredGames(const ScanOptions& options, const std::vector<SyncDataPtr>& games,
                      bool up_to_date_too);

}  // namespace cli

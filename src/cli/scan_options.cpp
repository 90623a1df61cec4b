/*
 * Declares the options that scan and sync share, checks them, and applies the barred list to the
 * games found. Parsing only stores text; when the command runs, the stored function notes which
 * options were given and calls the command's run function, which is expected to call
 * CheckScanOptions before it uses the drive letters or the depth. ApplyBarredGames works on the
 * finished list of games.
 */
#include "cli/scan_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

#include "cli/terminal.h"
#include "game/barred_games.h"
#include "platform/drives.h"

namespace cli {

void AddScanningCommand(CLI::App& app, CommandRuns& runs, const char* name,
                        const char* description, bool for_sync,
                        int (*run)(ScanOptions& options, const std::vector<std::string>& extras)) {
  auto options = std::make_shared<ScanOptions>();
  CLI::App* command = app.add_subcommand(name, description);
  CLI::Option* source = command->add_option("--source", options->source_text,
                                             "the drive letter of the games (D, D: or D:\\)");
  source->type_name("S");
  CLI::Option* target =
      command->add_option("--target", options->target_text, "the drive letter of the mirror");
  target->type_name("T");
  CLI::Option* depth = command->add_option("--depth", options->depth_text,
                                            "how deep game folders lie, 2 to 6 (3)");
  depth->type_name("N");
  command->add_flag("--include-barred", options->include_barred,
                    for_sync ? "sync the barred games (plexor-cli bar) as well"
                             : "show the barred games (plexor-cli bar) in their own state");
  // Scan does not get these two, so "scan --verify" leaves the word in the extras and
  // CheckScanOptions refuses it.
  if (for_sync) {
    command->add_flag("--dry-run", options->dry_run,
                      "only show what each game would write and delete");
    command->add_flag("--verify", options->verify,
                      "read every game's target through and repair what differs");
  }
  // The counts are only known after parsing, so they are read here and not above. The option
  // pointers belong to the command line, which must still exist when this runs; the shared options
  // live on in the capture.
  runs[command] = [options, run, source, target, depth](const std::vector<std::string>& extras) {
    options->source_given = source->count() > 0;
    options->target_given = target->count() > 0;
    options->depth_given = depth->count() > 0;
    return run(*options, extras);
  };
}

bool CheckScanOptions(const std::vector<std::string>& extras, ScanOptions& options,
                      std::string& error) {
  if (!extras.empty()) {
    error = "unknown argument '" + extras.front() + "'";
    return false;
  }
  for (auto [name, text, letter, given] :
       {std::tuple{"--source", &options.source_text, &options.source, options.source_given},
        std::tuple{"--target", &options.target_text, &options.target, options.target_given}}) {
    // An option that was not given leaves its letter as it was, but one given an empty value goes
    // on to be parsed, so that it can be refused rather than ignored.
    if (text->empty() && !given) continue;
    *letter = platform::ParseDriveLetter(*text);
    if (*letter == 0) {
      error = std::string(name) + " takes a drive letter, not '" + *text + "'";
      return false;
    }
  }
  if (!options.depth_text.empty() || options.depth_given) {
    const std::string& v = options.depth_text;
    try {
      size_t used = 0;
      options.depth = std::stoi(v, &used);
      // stoi stops at the first character that is no digit: "3x" gives 3 with used at 1 of 2, and
      // is refused here. Text without a number, or one too large for int, throws by itself and
      // ends in the same message.
      if (used != v.size()) throw std::invalid_argument(v);
    } catch (...) {
      error = "--depth takes a number from 2 to 6, not '" + v + "'";
      return false;
    }
    if (options.depth < 2 || options.depth > 6) {
      error = "--depth must be from 2 to 6, not " + v;
      return false;
    }
  }
  // Zero stands for a letter that was not set, so this must come before the comparison below,
  // which would otherwise call two missing drives the same drive.
  if (options.source == 0 || options.target == 0) {
    error = "both --source and --target are needed";
    return false;
  }
  if (options.source == options.target) {
    error = "the source and the target must be different drives";
    return false;
  }
  // Relies on the drive table, which RunCommandLine sets up before it runs the command.
  std::set<char16_t> present = DriveLetters();
  for (char16_t letter : {options.source, options.target}) {
    if (!present.count(letter)) {
      error = std::string("drive ") + static_cast<char>(letter) +
              ": is not mapped to a present folder (use --drive " + static_cast<char>(letter) +
              "=DIR)";
      return false;
    }
  }
  return true;
}

void ApplyBarredGames(const ScanOptions& options, const std::vector<SyncDataPtr>& games,
                      bool up_to_date_too) {
  // With --include-barred the list is not even read, so a problem in it is not reported either.
  if (options.include_barred) return;
  BarredRead barred = BarredGames().Read();
  // A problem with the list is only a warning: the ids that came with it are still applied and the
  // command goes on.
  if (!barred.problem.empty())
    std::fprintf(stderr, "plexor-cli: %s\n", Shown(barred.problem).c_str());
  ApplyBarredList(games, barred.ids, up_to_date_too);
}

}  // namespace cli

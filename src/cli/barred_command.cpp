// plexor-cli bar / allow: edit the barred list that the window and plexor-cli share.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "game/barred_games.h"

namespace cli {
namespace {

struct BarredArgs {
  std::vector<std::string> ids;
};

// Every word an id, or a usage error naming the first that is not.
bool CheckIds(const std::vector<std::string>& words, const std::vector<std::string>& extras,
              std::set<uint32_t>& ids, std::string& error) {
  // Checked before the ids, so a mistyped option is named even when no id was given.
  if (!extras.empty()) {
    error = "unknown option " + extras.front();
    return false;
  }
  if (words.empty()) {
    error = "missing ID";
    return false;
  }
  for (const std::string& word : words) {
    uint32_t id = 0;
    if (!ParseGameId(word, id)) {
      error = "ID must be a whole number from 1 to 4294967295, not '" + word + "'";
      return false;
    }
    // The set drops repeated ids and sorts them, so each is reported once, in ascending order.
    ids.insert(id);
  }
  return true;
}

// Checks all the words before the list is touched, so one bad id changes nothing. The ids then go
// to the list in a single edit, and the exit code tells usage errors from a failed save.
int RunBarred(bool bar, const BarredArgs& args, const std::vector<std::string>& extras) {
  const char* name = bar ? "bar" : "allow";
  std::set<uint32_t> ids;
  std::string error;
  if (!CheckIds(args.ids, extras, ids, error)) {
    std::fprintf(stderr, "plexor-cli %s: %s\n", name, ShownHost(error).c_str());
    return kExitUsage;
  }
  BarredGames list;
  const BarredEdit edit = bar ? list.Edit(ids, {}) : list.Edit({}, ids);
  if (!edit.problem.empty())
    std::fprintf(stderr, "plexor-cli %s: %s\n", name, Shown(edit.problem).c_str());
  // The exit code depends on saving alone: a problem reported with a saved edit is printed, and
  // the run still succeeds.
  if (!edit.saved) return kExitFailed;
  for (uint32_t id : ids) {
    if (bar) {
      std::printf(edit.barred.count(id) ? "已禁止同步: %u\n" : "%u 已在禁止同步列表中\n", id);
    } else {
      std::printf(edit.allowed.count(id) ? "已允许同步: %u\n" : "%u 不在禁止同步列表中\n", id);
    }
  }
  std::printf("禁止同步列表 %s: %zu 个游戏\n", ShownHost(list.path()).c_str(), edit.ids.size());
  return kExitOk;
}

}  // namespace

void AddBarredCommands(CLI::App& app, CommandRuns& runs) {
  struct Command {
    const char* name;
    const char* description;
    bool bar;
  } commands[] = {
      {"bar", "bar games from syncing (the list the window shares): scan and sync show "
              "them as 不同步, sync leaves them alone", true},
      {"allow", "take games off the barred list", false},
  };
  for (const Command& c : commands) {
    // The option writes into args->ids when the command line is parsed, after this function has
    // returned. The callback's shared pointer keeps that vector alive until then.
    auto args = std::make_shared<BarredArgs>();
    CLI::App* command = app.add_subcommand(c.name, c.description);
    command->add_option("ID", args->ids, "game ids, 1 to 4294967295");
    // The flag is copied because the commands table is local. The subcommand's pointer is the key
    // under which the caller finds the run.
    runs[command] = [bar = c.bar, args](const std::vector<std::string>& extras) {
      return RunBarred(bar, *args, extras);
    };
  }
}

}  // namespace cli

/*
 * Keeps the commands in one map by name, created on first use; registering a name again replaces
 * its entry.
 */
#include "cli/commands.h"

namespace cli {
namespace {

std::map<std::string, Command>& Registry() {
  static std::map<std::string, Command> commands;
  return commands;
}

}  // namespace

bool RegisterCommand(const Command& command) {
  Registry()[command.name] = command;
  return true;
}

const std::map<std::string, Command>& Commands() { return Registry(); }

}  // namespace cli

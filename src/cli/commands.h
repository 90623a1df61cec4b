// plexor-cli's sub-commands. Each lives in a file of its own and registers itself.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cli {

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

struct Command {
  const char* name;   // first word after the program name
  const char* usage;  // one or more lines for --help
  // Runs with the words after the command's name (the --drive options already taken).
  int (*run)(const std::vector<std::string>& args);
};

// Called from a static initialiser of each command's file.
bool RegisterCommand(const Command& command);
// The registered commands by name.
const std::map<std::string, Command>& Commands();

}  // namespace cli

// plexor-cli's commands. Each command's file adds its subcommand (with its options and
// --help) to the command line; RunCommandLine parses the whole line with CLI11, sets up the
// drive table, then runs the command that was named.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Runs a parsed command; `extras` are the words of its line that no option took, which
// the command refuses in its own words. Returns the exit code.
using CommandRun = std::function<int(const std::vector<std::string>& extras)>;
// The function that runs each command, by its CLI11 subcommand.
using CommandRuns = std::map<const CLI::App*, CommandRun>;

// Add their subcommands to the command line `app`, each with options bound to state that
// its run function keeps.
void AddIndexCommands(CLI::App& app, CommandRuns& runs);
void AddScanCommand(CLI::App& app, CommandRuns& runs);
void AddSyncCommand(CLI::App& app, CommandRuns& runs);
void AddBarredCommands(CLI::App& app, CommandRuns& runs);

// Says on stderr that the index library did not load, and why, naming `command`.
void SayLibraryFailed(const char* command);

// plexor-cli with the words after the program's name: --help for the program and each
// command, --version, usage errors (exit 2) in the program's own words, the drive table
// from --drive (repeatable, anywhere on the line) or PLEXOR_DRIVES, then the command. The
// exit code.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace cli

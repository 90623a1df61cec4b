// plexor-cli's command line, parsed by CLI11; the commands add their own words.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "index/index_library.h"
#include "index/task_error.h"
#include "platform/drives.h"
#include "platform/file_version.h"
#include "platform/text.h"

namespace cli {
namespace {

constexpr char kDrivesNote[] =
    "Drive letters map to host folders with --drive X=DIR (repeatable) or\n"
    "PLEXOR_DRIVES=\"X=/dir;Y=/dir\"; without either the mount table is used.";

// The innermost command named on the line (the program itself when none is).
const CLI::App* NamedCommand(const CLI::App& app) {
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return at;
}

// "plexor-cli index verify": the program and the words of the commands named on the line.
std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = NamedCommand(app); at != nullptr; at = at->get_parent())
    path = path.empty() ? at->get_name() : at->get_name() + " " + path;
  return path;
}

int UsageError(const CLI::App& app, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", CommandPath(app).c_str(), ShownHost(reason).c_str());
  return kExitUsage;
}

// A word that CLI11 refuses while it parses, in the program's words: an option without its
// value ("--source: 1 required TEXT missing") names the option.
int ParseFailure(const CLI::App& app, const CLI::ParseError& error) {
  std::string text = error.what();
  size_t colon = text.find(": ");
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && text.rfind("-", 0) == 0 &&
      colon != std::string::npos) {
    std::string option = text.substr(0, colon);
    if (option == "--drive") {
      // The program's own option, wherever it stands.
      std::fprintf(stderr, "plexor-cli: --drive needs a value X=DIR\n");
      return kExitUsage;
    }
    return UsageError(app, option + " needs a value");
  }
  return UsageError(app, text);
}

}  // namespace

void SayLibraryFailed(const char* command) {
  std::fprintf(stderr, "plexor-cli %s: %s\n", command,
               Shown(IndexLibraryFailedText(platform::FromUtf8(IndexLibraryLoadError()))).c_str());
}

int RunCommandLine(const std::vector<std::string>& args) {
  CLI::App app("plexor-cli: the engine without a window, for scripts and servers.",
               "plexor-cli");
  app.footer(kDrivesNote);
  // A word no command knows is refused by that command, in its own words.
  app.allow_extras();
  app.fallthrough();  // --drive may follow a command's own options
  app.require_subcommand(0, 1);
  // Options are --x on every system: on Windows a word that starts with '/' is a path (a
  // host path under Wine), not an option. Commands made below inherit this.
  app.allow_windows_style_options(false);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::vector<std::string> drive_specs;
  app.add_option("--drive", drive_specs, "map drive letter X to the host folder DIR")
      ->type_name("X=DIR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  CommandRuns runs;
  AddIndexCommands(app, runs);
  AddScanCommand(app, runs);
  AddSyncCommand(app, runs);
  AddBarredCommands(app, runs);
  // The version the program file carries (its ELF note, its VERSIONINFO resource).
  app.set_version_flag(
      "--version", [] { return "plexor-cli " + platform::OwnVersionText(); },
      "print the program's version and exit");

  if (!args.empty() && args.front() == "help") {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return ParseFailure(app, e);
  }
  std::vector<std::string> extras = app.remaining(true);
  const CLI::App* command = NamedCommand(app);
  if (command == &app) {
    // No command: the usage, and what was given instead.
    if (!extras.empty())
      std::fprintf(stderr, "plexor-cli: unknown command '%s'\n", ShownHost(extras[0]).c_str());
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  platform::DriveProblem problem =
      platform::ConfigureDrives(drive_specs, std::getenv("PLEXOR_DRIVES"));
  if (problem.kind != platform::DriveProblem::Kind::kNone) {
    std::fprintf(stderr, "plexor-cli: %s\n",
                 ShownHost(platform::DriveProblemText(problem)).c_str());
    return kExitUsage;
  }
  return runs.at(command)(extras);
}

}  // namespace cli

// plexor-cli: the engine without a window, for scripts and servers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "platform/drives.h"

namespace cli {
namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: plexor-cli COMMAND [ARGS] [--drive X=DIR ...]\n\ncommands:\n");
  for (const auto& [name, command] : Commands()) std::fprintf(out, "%s\n", command.usage);
  std::fprintf(out,
               "\nDrive letters map to host folders with --drive X=DIR (repeatable) or\n"
               "PLEXOR_DRIVES=\"X=/dir;Y=/dir\"; without either the mount table is used.\n");
}
}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  // Before any thread exists, so that no thread but the watcher's can take a signal.
  cli::SignalWatcher signals;
  std::vector<std::string> args, drive_specs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--drive") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "plexor-cli: --drive needs a value X=DIR\n");
        return cli::kExitUsage;
      }
      drive_specs.push_back(argv[++i]);
    } else if (arg.rfind("--drive=", 0) == 0) {
      drive_specs.push_back(arg.substr(8));
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    cli::PrintUsage(args.empty() ? stderr : stdout);
    return args.empty() ? cli::kExitUsage : cli::kExitOk;
  }
  std::string error;
  if (!platform::ConfigureDrives(drive_specs, std::getenv("PLEXOR_DRIVES"), error)) {
    std::fprintf(stderr, "plexor-cli: %s\n", cli::ShownHost(error).c_str());
    return cli::kExitUsage;
  }
  auto it = cli::Commands().find(args[0]);
  if (it == cli::Commands().end()) {
    std::fprintf(stderr, "plexor-cli: unknown command '%s'\n", cli::ShownHost(args[0]).c_str());
    cli::PrintUsage(stderr);
    return cli::kExitUsage;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  return it->second.run(rest);
}

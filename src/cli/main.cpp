// plexor-cli: the engine without a window, for scripts and servers.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/signals.h"
#include "platform/heap_trim.h"

int main(int argc, char** argv) {
  platform::ReturnFreedMemory();
  // Before any thread exists, so that no thread but the watcher's can take a signal.
  cli::SignalWatcher signals;
  return cli::RunCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

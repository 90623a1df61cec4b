// plexor: the window program.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/CPlexorApp.h"
#include "app/drive_options.h"
#include "app/program_path.h"
#include "app/version.h"
#include "platform/heap_trim.h"

namespace {
// Built during static initialisation; installs the crash dump filter.
CPlexorApp theApp;
}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display (a script on a server asks).
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("plexor %s\n", app::GetFileVersionText(app::ExecutablePath()).c_str());
      return 0;
    }
  }
  std::string unknown;
  if (!app::ArgumentsAccepted(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                              unknown)) {
    if (unknown != "--help" && unknown != "-h" && unknown != "-?")
      std::fprintf(stderr, "plexor: 不认识的参数: %s\n", unknown.c_str());
    std::fputs(app::kUsage, stderr);
    return 2;
  }
  platform::ReturnFreedMemory();
  theApp.InitInstance(argc, argv);  // always false: the window's loop has run and ended
  return theApp.ExitInstance();
}

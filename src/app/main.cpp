// plexor: the window program.
#include "app/CPlexorApp.h"

namespace {
// Built during static initialisation; installs the crash dump filter.
CPlexorApp theApp;
}  // namespace

int main(int argc, char** argv) {
  theApp.InitInstance(argc, argv);  // always false: the window's loop has run and ended
  return theApp.ExitInstance();
}

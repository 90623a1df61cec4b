// Takes the single-instance marker named by its argument, says on stdout whether it holds
// it ("held") or another holder has it ("refused"), and then waits until it is killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: instance_holder NAME\n");
    return 2;
  }
  app::SingleInstance marker(argv[1]);
  std::printf("%s\n", marker.result() == app::SingleInstance::Result::kFirst ? "held" : "refused");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

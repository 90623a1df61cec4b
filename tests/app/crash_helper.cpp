// A program that installs the crash dump filter and then dies in the way its argument
// names: main (bad write on the main thread), thread (bad write on a worker thread),
// overflow (unbounded recursion), throw (an exception nobody catches, on a worker thread).
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "app/crash_dump.h"

namespace {

volatile int* volatile g_nowhere = nullptr;
volatile bool g_deeper = true;  // always true; hides the endless recursion from the compiler

__attribute__((noinline)) void CrashOnMainThread() { *g_nowhere = 1; }

__attribute__((noinline)) void CrashInWorker() { *g_nowhere = 2; }

__attribute__((noinline)) int RecurseForever(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return g_deeper ? RecurseForever(depth + 1) + frame[0] : 0;
}

__attribute__((noinline)) void ThrowInWorker() { throw std::runtime_error("nobody catches this"); }

}  // namespace

int main(int argc, char** argv) {
  app::InstallCrashDumpFilter();
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "main") == 0) {
    CrashOnMainThread();
  } else if (std::strcmp(mode, "thread") == 0) {
    std::thread worker(CrashInWorker);
    worker.join();
  } else if (std::strcmp(mode, "overflow") == 0) {
    return RecurseForever(0);
  } else if (std::strcmp(mode, "throw") == 0) {
    std::thread worker(ThrowInWorker);
    worker.join();
  } else {
    std::fprintf(stderr, "usage: crash_helper main|thread|overflow|throw\n");
    return 2;
  }
  return 0;
}

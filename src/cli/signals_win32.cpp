// The console's stop requests on Windows, taken as the signals of the Linux build: Ctrl+C
// and Ctrl+Break as SIGINT, closing the console window as SIGHUP, log-off and shutdown as
// SIGTERM, so that the exit codes (128 + the number) and the cancellation are the same.
#include <csignal>
#include <cstdio>

#include "cli/signals.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace cli {
namespace {

constexpr int kSigHup = 1;  // the number Linux gives the signal; Windows has none
constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;

std::atomic<bool> g_accepting{false};
std::atomic<int> g_signal{0};

// Runs on a thread the system starts for each request.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: signal = kSigInt; break;
    case CTRL_CLOSE_EVENT: signal = kSigHup; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kSigTerm; break;
    default: return FALSE;
  }
  // Before AcceptCancellation a request ends the process at once, as the default action
  // of the signal does on Linux.
  if (!g_accepting.load()) ::ExitProcess(static_cast<UINT>(ExitCodeFor(signal)));
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  return TRUE;
}

}  // namespace

SignalWatcher::SignalWatcher() {
  // Texts are written as UTF-8, the console shows them as such.
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalWatcher::~SignalWatcher() { ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

void SignalWatcher::Watch(std::stop_token) {}

void AcceptCancellation() { g_accepting = true; }

int CancelSignal() { return g_signal.load(); }

int ExitCodeFor(int signal) { return 128 + signal; }

void SayCancelling() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) std::fprintf(stderr, "plexor-cli: 正在取消...\n");
}

}  // namespace cli

#include "cli/signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace cli {
namespace {

std::atomic<bool> g_accepting{false};
std::atomic<int> g_signal{0};

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Ends the process by `signal` as if it had never been blocked: the default action, so
// that the parent sees the signal in the wait status.
[[noreturn]] void DieOf(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  _exit(ExitCodeFor(signal));  // not reached: the default action of the three ends the process
}

}  // namespace

SignalWatcher::SignalWatcher() {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || wake_fd_ < 0) {
    // Without a way to take them, the signals keep their default action.
    std::perror("plexor-cli: signalfd");
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  thread_ = std::jthread([this](std::stop_token stop) { Watch(std::move(stop)); });
}

SignalWatcher::~SignalWatcher() {
  // The thread ends before its descriptors are closed.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  if (signal_fd_ >= 0) close(signal_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

void SignalWatcher::Watch(std::stop_token stop) {
  // A stop wakes the poll below through the event descriptor.
  std::stop_callback wake(stop, [this] {
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) != sizeof one) std::perror("plexor-cli: eventfd");
  });
  while (true) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR: nothing else can interrupt it
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    signalfd_siginfo info{};
    if (read(signal_fd_, &info, sizeof info) != sizeof info) continue;
    int signal = static_cast<int>(info.ssi_signo);
    if (!g_accepting.load()) DieOf(signal);
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
  }
}

void AcceptCancellation() {
  g_accepting = true;
}

int CancelSignal() { return g_signal.load(); }

int ExitCodeFor(int signal) { return 128 + signal; }

void SayCancelling() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) std::fprintf(stderr, "plexor-cli: 正在取消...\n");
}

}  // namespace cli

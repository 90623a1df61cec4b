// The signals that end a run of plexor-cli: SIGINT (Ctrl+C), SIGTERM (a service manager's
// stop) and SIGHUP (the terminal went away).
//
// SignalWatcher blocks the three signals in the thread that makes it, which must be the
// process's only thread, so every thread started afterwards has them blocked too and none
// can take one; its own thread takes them from a signalfd. Until a command calls
// AcceptCancellation, a signal ends the process as the signal's default action does; after
// it, the first signal is recorded for CancelSignal and the command winds down on its own.
//
// SIGPIPE is ignored: a write to a closed pipe fails with EPIPE instead of ending the
// process, and the command goes on as if its terminal were gone.
#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

namespace cli {

class SignalWatcher {
 public:
  // Blocks the signals and starts the watching thread. Call first thing in main.
  SignalWatcher();
  // Stops and joins the watching thread. Signals that arrive afterwards stay pending.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  // Takes the signals until `stop` is requested (which writes wake_fd_).
  void Watch(std::stop_token stop);

  // Constant after construction.
  int signal_fd_ = -1;
  int wake_fd_ = -1;  // written when the watching thread is asked to stop
  std::jthread thread_;
};

// From now on a signal cancels the command instead of ending the process. Any thread.
void AcceptCancellation();
// 0, or the first signal received since AcceptCancellation. Any thread.
int CancelSignal();
// The exit code for a run ended by `signal`: 128 + its number, as shells report it.
int ExitCodeFor(int signal);
// Says on stderr, once per process, that the command winds down after a signal. Called
// when the stop has been passed on, before waiting for the work to end.
void SayCancelling();

}  // namespace cli

// A machine-wide marker that one instance of the program is running, and the way a later
// start asks that instance to show itself.
//
// The marker is a listening socket bound to a name in the abstract namespace: the kernel
// removes it when its last descriptor closes, so it disappears however the process ends
// (a crash or SIGKILL included). Its reach is the network namespace, i.e. the whole
// machine outside containers. A later start connects to it and sends one byte; the first
// instance watches request_fd() and calls TakeRequest() when it becomes readable.
#pragma once

#include <string>

namespace app {

inline constexpr const char* kSingleInstanceName = "wfe.deploy";

class SingleInstance {
 public:
  enum class Result {
    kFirst,          // the marker is ours until this object is destroyed
    kAlreadyRunning, // another process holds the marker
    kUnavailable,    // the marker could not be created; the caller runs as if first
  };

  explicit SingleInstance(const std::string& name = kSingleInstanceName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Result result() const { return result_; }

  // The descriptor that becomes readable when a later start asks to be shown; -1 unless
  // kFirst. Non-blocking.
  int request_fd() const { return fd_; }
  // Accepts the pending requests without waiting; true when at least one asked to show
  // the window.
  bool TakeRequest();

  // From a later start: asks the holder of `name` to show its window. False when nobody
  // listens there or the request cannot be sent.
  static bool AskFirstToShow(const std::string& name = kSingleInstanceName);

 private:
  int fd_ = -1;
  Result result_ = Result::kUnavailable;
};

}  // namespace app

// A machine-wide marker that one instance of the program is running.
//
// The marker is a socket bound to a name in the abstract namespace: the kernel removes it
// when its last descriptor closes, so it disappears however the process ends (a crash or
// SIGKILL included). Its reach is the network namespace, i.e. the whole machine outside
// containers. The socket is never used for communication; only its existence matters.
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

 private:
  int fd_ = -1;
  Result result_ = Result::kUnavailable;
};

}  // namespace app

// The machine-wide marker "wfe.deploy" that one instance of the program is running, and the
// way a later start asks that instance to show itself. The marker itself is the platform's
// (platform/instance_marker.h: a socket in the abstract namespace on Linux, a named
// semaphore on Windows): it disappears however the process ends, a crash or a kill
// included. The first instance watches request_fd() (Linux) or request_handle() and calls
// TakeRequest() when it is signalled.
#pragma once

#include <cstdint>
#include <string>

#include "platform/instance_marker.h"

namespace app {

inline constexpr const char* kSingleInstanceName = "wfe.deploy";

// The marker's name: kSingleInstanceName, or the value of PLEXOR_INSTANCE_MARKER when that
// is set and not empty (the programs' tests run under a marker of their own, so that a
// window in use on the same machine and the tests never meet).
std::string InstanceMarkerName();

class SingleInstance {
 public:
  enum class Result {
    kFirst,          // the marker is ours until this object is destroyed
    kAlreadyRunning, // another process holds the marker
    kUnavailable,    // the marker could not be created; the caller runs as if first
  };

  explicit SingleInstance(const std::string& name = InstanceMarkerName());

  Result result() const;

  // The descriptor that becomes readable when a later start asks to be shown (Linux; -1
  // unless kFirst, and on Windows). Non-blocking.
  int request_fd() const;
  // What is signalled when a later start asks to be shown: the descriptor on Linux, the
  // event's handle on Windows; -1 unless kFirst.
  intptr_t request_handle() const { return marker_.request_handle(); }
  // Takes the pending requests without waiting; true when at least one asked to show the
  // window.
  bool TakeRequest() { return marker_.TakeRequest(); }

  // From a later start: asks the holder of `name` to show its window. False when nobody
  // listens there or the request cannot be sent.
  static bool AskFirstToShow(const std::string& name = InstanceMarkerName()) {
    return platform::InstanceMarker::AskHolder(name);
  }

 private:
  platform::InstanceMarker marker_;
};

}  // namespace app

// A machine-wide marker that one instance of a program is running, gone however its holder
// ends (a crash or a kill included), and the way a later start asks the holder to show
// itself. One form per system:
//   posix/instance_marker.cpp  a listening socket bound to the name in the abstract
//                              namespace (its reach: the network namespace, i.e. the machine
//                              outside containers); a request is a connection that sends
//                              one byte;
//   win32/instance_marker.cpp  a named semaphore of that name (the marker) and a named
//                              manual-reset event "<name>.show" (the request).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class InstanceMarker {
 public:
  enum class State {
    kHeld,           // the marker is ours until this object is destroyed
    kHeldElsewhere,  // another holder has it (another process, or another object here)
    kUnavailable,    // the marker could not be made
  };

  explicit InstanceMarker(const std::string& name);
  ~InstanceMarker();
  InstanceMarker(const InstanceMarker&) = delete;
  InstanceMarker& operator=(const InstanceMarker&) = delete;

  State state() const { return state_; }

  // What becomes signalled when a later start asks to be shown, for a front end's event
  // loop: on Linux a non-blocking descriptor that becomes readable, on Windows the event's
  // handle. -1 unless kHeld.
  intptr_t request_handle() const { return request_; }
  // Takes the pending requests without waiting; true when at least one came.
  bool TakeRequest();

  // From a later start: asks the holder of `name` to show itself. False when nobody holds
  // the marker or the request cannot be sent.
  static bool AskHolder(const std::string& name);

 private:
  intptr_t marker_ = -1;   // the socket (Linux) or the semaphore (Windows)
  intptr_t request_ = -1;  // the socket again (Linux) or the event (Windows)
  State state_ = State::kUnavailable;
};

}  // namespace platform

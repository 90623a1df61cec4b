/*
 * Picks the marker's name and translates the platform marker's state into the result a starting
 * program acts on; the marker is taken when the object is constructed.
 */
#include "app/single_instance.h"

#include <cstdlib>

namespace app {

using State = platform::InstanceMarker::State;

std::string InstanceMarkerName() {
  const char* name = std::getenv("PLEXOR_INSTANCE_MARKER");
  return name != nullptr && *name != '\0' ? std::string(name) : std::string(kSingleInstanceName);
}

SingleInstance::SingleInstance(const std::string& name) : marker_(name) {}

SingleInstance::Result SingleInstance::result() const {
  switch (marker_.state()) {
    case State::kHeld: return Result::kFirst;
    case State::kHeldElsewhere: return Result::kAlreadyRunning;
    case State::kUnavailable: break;
  }
  return Result::kUnavailable;
}

int SingleInstance::request_fd() const {
#ifdef _WIN32
  // The signal here is an event handle, not a descriptor; request_handle() returns it.
  return -1;
#else
  return static_cast<int>(marker_.request_handle());
#endif
}

}  // namespace app

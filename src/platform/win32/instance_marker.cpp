#include "platform/instance_marker.h"

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {
namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t FromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

std::wstring RequestName(const std::string& name) { return win::Wide(name + ".show"); }

}  // namespace

InstanceMarker::InstanceMarker(const std::string& name) {
  if (name.empty()) return;
  // The system closes the last handle of a process that ends, however it ends, and the
  // named object goes with it.
  HANDLE marker = ::CreateSemaphoreW(nullptr, 1, 1, win::Wide(name).c_str());
  if (marker == nullptr) {
    // A name held by an object of another kind, or not ours to open: someone holds it.
    state_ = ::GetLastError() == ERROR_INVALID_HANDLE || ::GetLastError() == ERROR_ACCESS_DENIED
                 ? State::kHeldElsewhere
                 : State::kUnavailable;
    return;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(marker);
    state_ = State::kHeldElsewhere;
    return;
  }
  marker_ = FromHandle(marker);
  state_ = State::kHeld;
  // Without the event the marker still holds; only the requests to show are lost.
  // Manual reset: the handle stays signalled until the requests are taken, as a
  // descriptor stays readable on Linux, so that an event loop can watch it.
  HANDLE request = ::CreateEventW(nullptr, TRUE, FALSE, RequestName(name).c_str());
  if (request != nullptr) request_ = FromHandle(request);
}

InstanceMarker::~InstanceMarker() {
  if (request_ != -1) ::CloseHandle(AsHandle(request_));
  if (marker_ != -1) ::CloseHandle(AsHandle(marker_));
}

bool InstanceMarker::TakeRequest() {
  if (request_ == -1 || ::WaitForSingleObject(AsHandle(request_), 0) != WAIT_OBJECT_0)
    return false;
  // Every request made until now is answered by this one; one that comes between the
  // test and the reset finds the window being shown already.
  ::ResetEvent(AsHandle(request_));
  return true;
}

bool InstanceMarker::AskHolder(const std::string& name) {
  if (name.empty()) return false;
  HANDLE request = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, RequestName(name).c_str());
  if (request == nullptr) return false;
  bool sent = ::SetEvent(request) != 0;
  ::CloseHandle(request);
  return sent;
}

}  // namespace platform

#include "platform/event.h"

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {

// A manual-reset event object of the system.
struct Event::State {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~State() {
    if (event != nullptr) ::CloseHandle(event);
  }
};

Event::Event() : state_(std::make_unique<State>()) {
  if (state_->event == nullptr) throw std::bad_alloc();
}
Event::~Event() = default;

void Event::Set() { ::SetEvent(state_->event); }
void Event::Reset() { ::ResetEvent(state_->event); }
bool Event::Wait(uint32_t milliseconds) {
  return ::WaitForSingleObject(state_->event, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace platform

#include "platform/instance_marker.h"

#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

constexpr char kShowRequest = 'S';

// The abstract-namespace address of `name`; false when the name does not fit.
bool Address(const std::string& name, sockaddr_un& address, socklen_t& length) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // A leading null byte puts the name in the abstract namespace.
  if (name.empty() || name.size() + 1 > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return true;
}

}  // namespace

InstanceMarker::InstanceMarker(const std::string& name) {
  sockaddr_un address;
  socklen_t length;
  if (!Address(name, address, length)) return;
  // Close-on-exec, so that a program started by us does not keep the marker alive.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    state_ = State::kHeld;
    // Without listening the marker still holds; only the requests to show are lost.
    listen(fd, 8);
    marker_ = request_ = fd;
    return;
  }
  state_ = errno == EADDRINUSE ? State::kHeldElsewhere : State::kUnavailable;
  close(fd);
}

InstanceMarker::~InstanceMarker() {
  if (marker_ >= 0) close(static_cast<int>(marker_));
}

bool InstanceMarker::TakeRequest() {
  if (marker_ < 0) return false;
  const int fd = static_cast<int>(marker_);
  bool asked = false;
  for (;;) {
    const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nothing more pending
    }
    // The byte is sent right after connecting; a peer that sends nothing is not a request.
    timeval wait{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    ssize_t n;
    do {
      n = read(peer, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1 && byte == kShowRequest) asked = true;
    close(peer);
  }
  return asked;
}

bool InstanceMarker::AskHolder(const std::string& name) {
  sockaddr_un address;
  socklen_t length;
  if (!Address(name, address, length)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ssize_t n;
    do {
      n = write(fd, &kShowRequest, 1);
    } while (n < 0 && errno == EINTR);
    sent = n == 1;
  }
  close(fd);
  return sent;
}

}  // namespace platform

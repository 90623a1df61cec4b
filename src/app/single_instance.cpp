#include "app/single_instance.h"

#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace app {

SingleInstance::SingleInstance(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A leading null byte puts the name in the abstract namespace.
  if (name.empty() || name.size() + 1 > sizeof address.sun_path) return;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

  // Close-on-exec, so that a program started by us does not keep the marker alive.
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    result_ = Result::kFirst;
    return;
  }
  result_ = errno == EADDRINUSE ? Result::kAlreadyRunning : Result::kUnavailable;
  close(fd_);
  fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace app

// What opening a file means on every system: the engine path through the drive table, or a
// host path as it is, and the result of a transfer. The system's own open and transfers
// are in posix/ or win32/.
#include "platform/file_handle.h"

#include "platform/files.h"
#include "platform/text.h"

bool FileHandle::Open(const std::u16string& file, uint32_t access, uint32_t share,
                      uint32_t disposition, uint32_t flags) {
  Close();
  std::string host = platform::HostPath(file);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return OpenResolved(host, file, access, share, disposition, flags);
}

bool FileHandle::OpenHost(const std::string& host, uint32_t access, uint32_t share,
                          uint32_t disposition, uint32_t flags) {
  Close();
  return OpenResolved(host, platform::FromUtf8(host), access, share, disposition,
                      flags & ~FILE_FLAG_NO_BUFFERING);
}

bool FileHandle::WaitResult(Overlapped* request, uint32_t* bytes_out) {
  if (bytes_out) *bytes_out = 0;
  if (handle_ == kNoHandle) return Fail(ERROR_INVALID_HANDLE);
  if (request) {
    if (bytes_out) *bytes_out = request->transferred;
    if (request->event) request->event->Reset();
  }
  return true;
}

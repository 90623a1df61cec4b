// What opening a file means on every system: the engine path through the drive table. The
// system's own open and transfers are in posix/ or win32/.
#include "platform/file_handle.h"

#include "platform/files.h"

bool FileHandle::Open(const std::u16string& file, uint32_t access, uint32_t share,
                      uint32_t disposition, uint32_t flags) {
  Close();
  std::string host = platform::HostPath(file);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return OpenResolved(host, file, access, share, disposition, flags);
}

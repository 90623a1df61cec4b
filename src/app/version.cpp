/*
 * Completes a relative or empty path with the executable's folder, then has the platform read the
 * version.
 */
#include "app/version.h"

#include "app/program_path.h"
#include "platform/host_path.h"

namespace app {

std::string GetFileVersionText(std::string_view path) {
  std::string full(path);
  if (full.empty() || !platform::IsAbsoluteHostPath(full))
    full = FolderOf(ExecutablePath()) + full;
  return platform::FileVersionText(full);
}

}  // namespace app

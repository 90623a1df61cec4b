/*
 * Finds a shared module near the program, resolves its functions into a table and hands out copies
 * of that table. The first LoadIndexLibrary call does the work and later ones only raise the
 * count, so each successful call needs one ReleaseIndexLibrary. At zero the table is emptied but
 * the module handle is kept, so the next load repeats just the lookups.
 */
#include "index/index_library.h"

#include <spdlog/spdlog.h>

#include "platform/files.h"
#include "platform/host_path.h"
#include "platform/module.h"
#include "platform/program_path.h"
#include "platform/text.h"
#include "platform/thread_annotations.h"

namespace {

platform::Mutex g_mutex;
int g_count GUARDED_BY(g_mutex) = 0;
IndexLibraryEntryPoints g_entries GUARDED_BY(g_mutex);
void* g_module GUARDED_BY(g_mutex) = nullptr;  // never unloaded
std::string g_load_error GUARDED_BY(g_mutex);

template <typename Fn>
bool Lookup(void* module, const char* name, Fn& out) REQUIRES(g_mutex) {
  out = reinterpret_cast<Fn>(platform::ModuleFunction(module, name, g_load_error));
  return out != nullptr;
}

}  // namespace

std::string ProgramFolder() {
  std::string path = platform::ExecutablePath();
  if (path.empty()) return "./";
  // Walks back to just after the last separator: "/opt/app/run" stops at 9 and yields "/opt/app/".
  // A path without a separator yields an empty string.
  size_t end = path.size();
  while (end > 0 && !platform::IsHostSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

WinError LoadIndexLibrary() {
  platform::MutexLock lock(&g_mutex);
  if (g_count > 0) {
    ++g_count;
    return ERROR_SUCCESS;
  }
  // The handle is already set after a full release or a failed lookup, and the folder search is
  // then skipped.
  if (g_module == nullptr) {
    std::string folder = ProgramFolder();
    std::string sub_folder = folder + "brenmoor64" + platform::kHostSeparator;
    for (const std::string& candidate : {sub_folder + "zarquin64", folder + "zarquin64"}) {
      g_module = platform::LoadModule(candidate, g_load_error);
      if (g_module != nullptr) break;
    }
    if (g_module == nullptr) {
      spdlog::error("index library: {}", g_load_error);
      return ERROR_MOD_NOT_FOUND;
    }
  }
  // Filled locally first, so a lookup that fails partway leaves g_entries and g_count as they
  // were.
  IndexLibraryEntryPoints e;
  bool ok = Lookup(g_module, "zq_open_torrent", e.open_torrent) &&
            Lookup(g_module, "zq_close_torrent", e.close_torrent) &&
            Lookup(g_module, "zq_decompress_torrent", e.decompress_torrent) &&
            Lookup(g_module, "zq_create_torrent", e.create_torrent) &&
            Lookup(g_module, "zq_create_torrent_ex", e.create_torrent_ex) &&
            Lookup(g_module, "zq_DeleteObsoleteFiles", e.delete_obsolete_files) &&
            Lookup(g_module, "zq_save_torrent", e.save_torrent) &&
            Lookup(g_module, "zq_save_torrent_ex", e.save_torrent_ex) &&
            Lookup(g_module, "zq_get_block_table", e.get_block_table);
  if (!ok) {
    spdlog::error("index library: {}", g_load_error);
    return ERROR_PROC_NOT_FOUND;
  }
  g_entries = e;
  g_count = 1;
  return ERROR_SUCCESS;
}

void ReleaseIndexLibrary() {
  platform::MutexLock lock(&g_mutex);
  // A release at count 0 gives -1 and is set back to 0, so IndexLibraryReferences never reports a
  // negative count.
  --g_count;
  if (g_count <= 0) {
    g_entries = IndexLibraryEntryPoints{};
    g_count = 0;
  }
}

IndexLibraryEntryPoints IndexLibrary() {
  platform::MutexLock lock(&g_mutex);
  // Pointers in the copy stay callable after the lock is dropped because the module stays loaded.
  return g_entries;
}

int IndexLibraryReferences() {
  platform::MutexLock lock(&g_mutex);
  return g_count;
}

std::u16string LibraryPath(const std::u16string& path) {
  std::string host = platform::HostPath(path);
  return host.empty() ? std::u16string() : platform::FromUtf8(host);
}

std::string IndexLibraryLoadError() {
  platform::MutexLock lock(&g_mutex);
  return g_load_error;
}

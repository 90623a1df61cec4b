// The nine entry points, the only symbols the shared object exports. No C++ exception
// leaves them.
#include <cstring>
#include <new>

#include "create.h"
#include "delete.h"
#include "format.h"
#include "host.h"
#include "index_object.h"
#include "zarquin/host_text.h"
#include "zarquin/zarquin.h"

#ifdef _WIN32
#define ZQ_EXPORT extern "C" __declspec(dllexport)
#else
#define ZQ_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace zarquin {
namespace {

// Null and empty paths are refused alike, and host is then left unchanged.
bool HostOf(const char16_t* path, std::string& host) {
  if (path == nullptr || *path == 0) return false;
  host = Utf16ToHost(path);
  return true;
}

// Runs the body of an entry point and turns exceptions into result codes, since callers of a C
// interface cannot be expected to handle them. Running out of memory keeps its own code; anything
// else thrown becomes kIoDevice.
template <typename F>
uint32_t Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return code::kNotEnoughMemory;
  } catch (...) {
    return code::kIoDevice;
  }
}


}  // namespace
}  // namespace zarquin

using namespace zarquin;

ZQ_EXPORT uint32_t zq_open_torrent(const char16_t* path, TorrentIndex** index) {
  // The caller must set *index to null first; a handle already there is refused rather than
  // overwritten and lost. On failure it stays null.
  if (index == nullptr || *index != nullptr) return code::kInvalidParameter;
  std::string host;
  if (!HostOf(path, host)) return code::kInvalidParameter;
  return Guarded([&] {
    IndexObject* opened = nullptr;
    uint32_t rc = OpenIndexFile(host, &opened);
    if (rc == code::kOk) *index = opened;
    return rc;
  });
}

ZQ_EXPORT uint32_t zq_close_torrent(TorrentIndex* index) {
  // Deleting null does nothing, so closing a null handle also returns kOk. The handle must not be
  // used afterwards.
  delete static_cast<IndexObject*>(index);
  return code::kOk;
}

ZQ_EXPORT uint32_t zq_save_torrent(const char16_t* path, TorrentIndex* index) {
  std::string host;
  if (index == nullptr || !HostOf(path, host)) return code::kInvalidParameter;
  return Guarded([&] { return static_cast<IndexObject*>(index)->SaveTo(host); });
}

ZQ_EXPORT uint32_t zq_save_torrent_ex(const char16_t* path, TorrentIndex* index,
                                      const ZqSaveOptions* options) {
  std::string host;
  if (index == nullptr || !HostOf(path, host)) return code::kInvalidParameter;
  bool flush = true;
  if (options != nullptr) {
    // The struct must reach at least to the end of flags. A larger one is accepted and its further
    // fields are not read.
    if (options->struct_size < offsetof(ZqSaveOptions, flags) + sizeof(uint32_t))
      return code::kInvalidParameter;
    flush = (options->flags & ZQ_SAVE_NO_FLUSH) == 0;
  }
  return Guarded([&] { return static_cast<IndexObject*>(index)->SaveTo(host, flush); });
}

ZQ_EXPORT uint32_t zq_create_torrent_ex(const char16_t* folder, uint64_t game_id,
                                        const ZqCreateOptions* options) {
  std::string host;
  if (!HostOf(folder, host)) return code::kInvalidParameter;
  CreateSettings settings;
  settings.inline_limit = kDefaultInlineLimit;
  std::string failed;
  if (options != nullptr) {
    if (options->struct_size < offsetof(ZqCreateOptions, context) + sizeof(void*))
      return code::kInvalidParameter;
    // ~0u asks for the default limit. Otherwise 0 stores no file inline, and a value above one
    // block is refused.
    if (options->inline_limit != ~0u) {
      if (options->inline_limit > kBlockBytes) return code::kInvalidParameter;
      settings.inline_limit = options->inline_limit;
    }
    settings.progress = options->progress;
    settings.context = options->context;
    // The size is tested first, so these fields are read only if the caller's struct holds them.
    // Requiring a non-zero unit count also keeps the subtraction of 1 further down from wrapping.
    if (options->struct_size >= offsetof(ZqCreateOptions, error_path_units) + sizeof(uint32_t) &&
        options->error_path != nullptr && options->error_path_units != 0) {
      // Cleared up front, so a failure with no known path leaves an empty string and not old
      // contents.
      options->error_path[0] = 0;
      settings.failed_path = &failed;
    }
    // A shorter struct keeps 0, which lets the pipeline choose the thread count.
    if (options->struct_size >= offsetof(ZqCreateOptions, hash_threads) + sizeof(uint32_t))
      settings.hash_threads = options->hash_threads;
  }
  uint32_t rc = Guarded([&] { return CreateIndexFiles(host, game_id, settings); });
  // failed_path is set only when options and its error buffer were given, so both can be used here
  // without another test.
  if (rc != code::kOk && settings.failed_path != nullptr && !failed.empty()) {
    std::u16string text = HostToUtf16(failed);
    // Leaves room for the terminator: with 10 units, at most 9 are copied and the 0 goes to index
    // 9 or earlier.
    size_t n = std::min<size_t>(text.size(), options->error_path_units - 1);
    std::memcpy(options->error_path, text.data(), n * sizeof(char16_t));
    options->error_path[n] = 0;
  }
  return rc;
}

ZQ_EXPORT uint32_t zq_create_torrent(const char16_t* folder, uint64_t game_id) {
  return zq_create_torrent_ex(folder, game_id, nullptr);
}

ZQ_EXPORT uint32_t zq_DeleteObsoleteFiles(const char16_t* folder, ZqDeleteOptions* options) {
  std::string host;
  if (!HostOf(folder, host)) return code::kInvalidParameter;
  DeleteRequest request;
  if (options != nullptr) {
    request.callback = options->callback;
    request.report = options->report;
    request.context = options->context;
    request.names = NameRules((options->flags & ZQ_DELETE_IGNORE_CASE) ? NameCase::kIgnore
                                                                        : NameCase::kExact);
    // A null array is accepted only with a count of 0, so the loop below does not index through
    // null.
    if (options->name_folders == nullptr && options->name_folder_count != 0)
      return code::kInvalidParameter;
    for (uint64_t i = 0; i < options->name_folder_count; ++i) {
      const ZqNameFolder& f = options->name_folders[i];
      if (f.path == nullptr) return code::kInvalidParameter;
      // Each listed folder carries its own case flag, separate from the one for the whole request.
      request.names.SetFolder(f.path, (f.flags & ZQ_DELETE_IGNORE_CASE) ? NameCase::kIgnore
                                                                         : NameCase::kExact);
    }
    // A null index_path means the folder's own .fpt, but an empty one is an error.
    if (options->index_path != nullptr && !HostOf(options->index_path, request.index_file))
      return code::kInvalidParameter;
    // When set, this handle takes precedence over index_path, which must still be valid if given.
    // It is borrowed: DeleteObsolete frees only an index it opened itself.
    request.index = static_cast<IndexObject*>(options->index);
  }
  return Guarded([&] { return DeleteObsolete(host, request); });
}

// Opens the source as an index and saves it to the target through the same SaveTo as
// zq_save_torrent.
ZQ_EXPORT uint32_t zq_decompress_torrent(const char16_t* source, const char16_t* target) {
  std::string from, to;
  if (!HostOf(source, from) || !HostOf(target, to)) return code::kInvalidParameter;
  return Guarded([&] {
    IndexObject* opened = nullptr;
    uint32_t rc = OpenIndexFile(from, &opened);
    if (rc != code::kOk) return rc;
    // Takes ownership at once, so the index is freed whether SaveTo returns or throws.
    std::unique_ptr<IndexObject> index(opened);
    return index->SaveTo(to);
  });
}

// Once both pointers are accepted, the table is reset before it is filled, so values from an
// earlier call do not linger. A null index returns before that and leaves the table as it was.
ZQ_EXPORT uint32_t zq_get_block_table(TorrentIndex* index, ZqBlockTable* table) {
  if (index == nullptr || table == nullptr) return code::kInvalidParameter;
  *table = ZqBlockTable{};
  return Guarded([&] { return static_cast<IndexObject*>(index)->BlockTable(*table); });
}

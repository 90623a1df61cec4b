#include "index/torrent_file.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include <spdlog/spdlog.h>

#include "index/index_folder.h"
#include "index/index_library.h"
#include "platform/entries.h"
#include "platform/errors.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "index/task_error.h"

TorrentFile::TorrentFile(const std::u16string& folder_path, const std::u16string& extension,
                         std::stop_token stop_token)
    : stop(std::move(stop_token)), folder(folder_path) {
  error = library_.error();
  if (error != 0) return;
  std::u16string file = IndexFilePath(folder, extension.empty() ? u".fpt" : extension);
  std::u16string host = LibraryPath(file);
  if (host.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return;
  }
  auto api = IndexLibrary();
  error = api.open_torrent ? api.open_torrent(host.c_str(), &index) : ERROR_PROC_NOT_FOUND;
  if (error != 0) index = nullptr;
  opened_ = index;
}

TorrentFile::~TorrentFile() {
  // The object this one opened, whatever is attached now.
  if (opened_ != nullptr) {
    auto api = IndexLibrary();
    if (api.close_torrent) api.close_torrent(opened_);
    index = opened_ = nullptr;
  }
}

void TorrentFile::ThrowIfStopped() const {
  if (stop.stop_requested()) throw TaskStop();
}

void TorrentFile::ExpectContents(uint64_t bytes) {
  contents_expected += bytes;
  if (progress && bytes != 0) progress(contents_read, contents_expected);
}

void TorrentFile::Advance(uint64_t bytes) {
  contents_read += bytes;
  if (progress) progress(contents_read, contents_expected);
}

namespace {

std::u16string_view CheckedRelativeView(const char16_t* text) {
  std::u16string_view path = text ? std::u16string_view(text) : std::u16string_view();
  if (!platform::IsSafeRelativePath(path)) throw TaskError::BadIndexPath(path);
  return path;
}

// The records of a file list in one block, and the strings they view where the index's
// own could not be read in place (a deque: its strings never move).
struct FileStore {
  std::vector<TorrentFile::FileInfo> files;
  std::deque<std::u16string> texts;
};

}  // namespace

// ---- Reading an index ----------------------------------------------------------------------

bool TorrentFile::ReadEntries(FileList& files, BlockList& blocks) {
  files.clear();
  blocks.clear();
  if (index == nullptr) return false;
  std::vector<char16_t> path_buffer(zarquin::kMaxPath, 0);
  uint64_t count = index->GetFileCount();
  // The records live in one array; the list holds aliasing pointers into it. The library's
  // strings stay where they are while the index is open (one string per file less on the
  // heap: a game of 60,000 files saves some MiB and 120,000 allocations).
  const bool in_place = index == opened_;
  auto store = std::make_shared<FileStore>();
  std::vector<FileInfo>* file_store = &store->files;
  file_store->reserve(count);
  std::vector<uint64_t> starts;
  starts.reserve(count);
  uint64_t total_blocks = 0;
  for (uint64_t f = 0; f < count; ++f) {
    ThrowIfStopped();
    zarquin::TorrentIndexEntry* e = index->GetEntry(f);
    if (e == nullptr) throw TaskError::UnreadableIndexEntry(f);
    FileInfo info;
    info.number = f;
    const char16_t* path = e->GetPath(path_buffer.data());
    const char16_t* name = e->GetName();
    // A path written into the buffer is copied like any other implementation's.
    if (in_place && path != path_buffer.data()) {
      info.path = CheckedRelativeView(path);
      info.name = name ? std::u16string_view(name) : info.path;
    } else {
      info.path = store->texts.emplace_back(CheckedRelativeView(path));
      info.name = name ? std::u16string_view(store->texts.emplace_back(name)) : info.path;
    }
    info.size = e->GetSize();
    info.write_time = e->GetWriteTime();
    info.attributes = e->GetAttributes();
    info.first_block = total_blocks;
    info.block_count = e->GetBlockCount();
    total_blocks += info.block_count;
    starts.push_back(info.first_block);
    file_store->push_back(std::move(info));
  }
  // The library's block table is read in place when this object opened the index and
  // the table is sound; otherwise every block is asked for and copied (an unusable table
  // answers "no digest, no data" for each, which the checker rejects).
  ZqBlockTable table{};
  auto api = IndexLibrary();
  ThrowIfStopped();
  if (index == opened_ && api.get_block_table != nullptr &&
      api.get_block_table(index, &table) == 0 && table.block_count == total_blocks) {
    blocks.UseTable(table.records, table.block_count, table.inline_data, table.inline_bytes);
  } else {
    std::vector<uint8_t> data_buffer;
    for (uint64_t f = 0; f < count; ++f) {
      const FileInfo& info = (*file_store)[f];
      zarquin::TorrentIndexEntry* e = index->GetEntry(f);
      for (uint64_t i = 0; i < info.block_count; ++i) {
        if ((i & 1023) == 0) ThrowIfStopped();
        uint64_t reserved = 0;
        zarquin::TorrentIndexBlock* b = e ? index->GetBlock(e, i, &reserved) : nullptr;
        std::array<uint8_t, 16> digest{};
        if (b == nullptr) {
          // An unreadable block record: no size and no digest, which the checker rejects.
          blocks.Append(0, digest, true);
          continue;
        }
        bool has_digest = b->GetDigest(digest.data());
        if (!has_digest) {
          if (data_buffer.empty()) data_buffer.resize(zarquin::kBlockSize);
          std::memset(data_buffer.data(), 0, data_buffer.size());
          uint32_t len = b->GetData(data_buffer.data());
          if (len > zarquin::kBlockSize) len = 0;
          if (len != 0) Md5Buffer(data_buffer.data(), len, digest.data());
        }
        blocks.Append(b->GetSize(), digest, !has_digest);
      }
    }
  }
  blocks.SetFileStarts(std::move(starts));
  files.reserve(count);
  for (auto& info : *file_store) files.emplace_back(store, &info);
  return true;
}

std::vector<std::u16string> TorrentFile::Folders() const {
  std::vector<std::u16string> paths;
  if (index == nullptr) return paths;
  uint64_t k = index->GetFolderCount();
  std::vector<const char16_t*> folders(k, nullptr);
  if (k > 0) index->GetFolders(folders.data());
  paths.reserve(k);
  for (const char16_t* relative : folders) paths.emplace_back(CheckedRelativeView(relative));
  return paths;
}

bool TorrentFile::CreateFolders(const std::u16string& target) {
  if (target.empty()) {
    error = ERROR_DIRECTORY;
    return false;
  }
  if (index == nullptr) return false;
  // The game folder itself first: an index of a game without sub-folders lists none.
  if (WinError code = platform::CreateDirectoryTree(target); code != 0)
    throw TaskError::CreateFolder(target, code);
  // Parents come before their sub-folders in the list, so every element below the target
  // is a real folder before anything is made in it: a link where a folder belongs would
  // have the game's files written wherever it points.
  for (const std::u16string& relative : Folders()) {
    std::u16string path = platform::PathJoin(target, relative);
    if (WinError code = platform::MakeRealFolder(path); code != 0)
      throw TaskError::CreateFolder(path, code);
  }
  return true;
}

std::u16string TorrentFile::GameName() const {
  if (folder.empty()) return {};
  std::u16string last = platform::LastElement(folder);
  if (!last.empty()) {
    std::u16string stem = platform::Stem(last);
    if (!stem.empty()) return stem;
  }
  return platform::Stem(platform::LastElement(platform::ParentPath(folder)));
}

uint32_t TorrentFile::CopyIndexTo(const std::u16string& target, uint32_t* cause,
                                  bool flushed_later) {
  std::u16string source_file = IndexFilePath(folder, u".tor");
  if (platform::GetFileAttributes(source_file) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  std::u16string target_file = IndexFilePath(target, u".tor");
  std::u16string target_index_folder = platform::PathJoin(target, kIndexFolderName);
  uint32_t attrs = platform::GetFileAttributes(target_index_folder);
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    if (attrs != INVALID_FILE_ATTRIBUTES) platform::DeleteFile(target_index_folder);
    if (platform::CreateDirectoryTree(target_index_folder) != 0) return ERROR_DIRECTORY;
  }
  uint32_t target_attrs = platform::GetFileAttributes(target_file);
  if (target_attrs != INVALID_FILE_ATTRIBUTES && !(target_attrs & FILE_ATTRIBUTE_DIRECTORY))
    platform::SetFileAttributes(target_file, FILE_ATTRIBUTE_NORMAL);
  WinError copied = platform::CopyFile(source_file, target_file, false, !flushed_later);
  if (copied != 0) {
    spdlog::error("copy of index file to {} failed: {}", platform::ToUtf8(target_file),
                  platform::ToUtf8(ErrorText(copied)));
    if (cause != nullptr) *cause = copied;
    return ERROR_CANNOT_COPY;
  }
  platform::SetFileAttributes(target_file, FILE_ATTRIBUTE_NORMAL);
  FileTime times[3] = {};
  {
    FileHandle source;
    if (!source.Open(source_file, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL) ||
        !source.GetTimes(&times[0], &times[1], &times[2]))
      return source.last_error;
  }
  {
    FileHandle out;
    if (!out.Open(target_file, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL) ||
        !out.SetTimes(&times[0], &times[1], &times[2]))
      return out.last_error;
  }
  if (index == nullptr) return ERROR_INVALID_HANDLE;
  auto api = IndexLibrary();
  if (api.save_torrent_ex == nullptr) return ERROR_PROC_NOT_FOUND;
  std::u16string host = LibraryPath(IndexFilePath(target, u".fpt"));
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  index->PrepareSave();
  const ZqSaveOptions options{sizeof(ZqSaveOptions), flushed_later ? uint32_t{ZQ_SAVE_NO_FLUSH} : 0u};
  return api.save_torrent_ex(host.c_str(), index, &options);
}

#include "index/torrent_file.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>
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

std::u16string LibraryPath(const std::u16string& path) {
  std::string host = platform::HostPath(path);
  return host.empty() ? std::u16string() : platform::FromUtf8(host);
}

TorrentFile::TorrentFile(const std::u16string& folder_path, const std::u16string& extension,
                         platform::Event* stop)
    : stop_event(stop), folder(folder_path) {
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
  if (stop_event != nullptr && stop_event->IsSet()) throw TaskStop();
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

std::u16string CheckedRelativePath(const char16_t* text) {
  std::u16string path = text ? std::u16string(text) : std::u16string();
  if (!platform::IsSafeRelativePath(path))
    throw TaskError::BadIndexPath(path);
  return path;
}

}  // namespace

// ---- BlockList ---------------------------------------------------------------------------

void TorrentFile::BlockList::clear() {
  records_ = inline_data_ = nullptr;
  inline_bytes_ = 0;
  // Given back, not kept: a list of millions of blocks is not held past its game.
  std::vector<uint8_t>().swap(owned_);
  std::vector<uint8_t>().swap(state_);
  inline_digests_.clear();
  inline_digests_.shrink_to_fit();
  file_starts_.clear();
  file_starts_.shrink_to_fit();
}

uint32_t TorrentFile::BlockList::Word(uint64_t i) const {
  uint32_t word;
  std::memcpy(&word, Record(i), sizeof word);  // little-endian, as the table stores it
  return word;
}

const uint8_t* TorrentFile::BlockList::Digest(uint64_t i) const {
  if (!Inline(i)) return Record(i) + 4;
  static const std::array<uint8_t, 16> kNone{};
  auto it = std::lower_bound(inline_digests_.begin(), inline_digests_.end(), i,
                             [](const auto& entry, uint64_t n) { return entry.first < n; });
  return it != inline_digests_.end() && it->first == i ? it->second.data() : kNone.data();
}

bool TorrentFile::BlockList::SameBlock(uint64_t i, const BlockList& other, uint64_t j) const {
  // Two blocks with digests: the records are equal exactly when size and digest are.
  if (!Inline(i) && !other.Inline(j)) return std::memcmp(Record(i), other.Record(j), kRecordSize) == 0;
  return Size(i) == other.Size(j) && std::memcmp(Digest(i), other.Digest(j), 16) == 0;
}

void TorrentFile::BlockList::SetRunBlocks(uint64_t i, unsigned blocks) {
  if (blocks < 1 || blocks > kMaxRunBlocks) throw std::out_of_range("run of blocks");
  state_[i] = static_cast<uint8_t>((state_[i] & ~kRunMask) | (blocks - 1));
}

uint32_t TorrentFile::BlockList::RunLength(uint64_t i) const {
  uint32_t length = 0;
  for (unsigned k = 0, n = RunBlocks(i); k < n; ++k) length += Size(i + k);
  return length;
}

bool TorrentFile::BlockList::CopyInlineData(uint64_t i, void* out, uint32_t& length) const {
  if (!owned_.empty() || records_ == nullptr) return false;
  length = 0;
  uint64_t offset;
  std::memcpy(&offset, Record(i) + 4, sizeof offset);
  uint32_t size = Size(i);
  if (offset <= inline_bytes_ && size <= inline_bytes_ - offset && size <= zarquin::kBlockSize) {
    std::memcpy(out, inline_data_ + offset, size);
    length = size;
  }
  return true;
}

TorrentFile::BlockInfo TorrentFile::BlockList::Info(uint64_t i) const {
  BlockInfo info;
  // The file that holds block i: the last whose first block is not after it.
  auto it = std::upper_bound(file_starts_.begin(), file_starts_.end(), i);
  info.number = it == file_starts_.begin() ? i : i - *(it - 1);
  info.offset = info.number * zarquin::kBlockSize;
  info.size = Size(i);
  info.run_blocks = static_cast<uint8_t>(RunBlocks(i));
  info.run_length = RunLength(i);
  info.changed = Changed(i);
  info.inline_data = Inline(i);
  std::memcpy(info.digest.data(), Digest(i), 16);
  return info;
}

TorrentFile::BlockList::View TorrentFile::BlockList::at(uint64_t i) const {
  if (i >= size()) throw std::out_of_range("block position");
  return (*this)[i];
}

void TorrentFile::BlockList::UseTable(const uint8_t* records, uint64_t count,
                                      const uint8_t* inline_data, uint64_t inline_bytes) {
  clear();
  records_ = records;
  inline_data_ = inline_data;
  inline_bytes_ = inline_bytes;
  state_.assign(count, 0);
  std::vector<uint8_t> data(zarquin::kBlockSize);
  for (uint64_t i = 0; i < count; ++i) {
    if (!Inline(i)) continue;
    std::array<uint8_t, 16> digest{};
    uint32_t length = 0;
    if (CopyInlineData(i, data.data(), length) && length != 0)
      Md5Buffer(data.data(), length, digest.data());
    inline_digests_.emplace_back(i, digest);
  }
}

void TorrentFile::BlockList::Append(uint32_t size, const std::array<uint8_t, 16>& digest,
                                    bool inline_data) {
  if (owned_.empty() && !state_.empty()) throw std::logic_error("appending to a table");
  uint32_t word = (size & kSizeMask) | (inline_data ? kInlineFlag : 0u);
  size_t at = owned_.size();
  owned_.resize(at + kRecordSize, 0);
  std::memcpy(owned_.data() + at, &word, sizeof word);
  if (inline_data)
    inline_digests_.emplace_back(state_.size(), digest);
  else
    std::memcpy(owned_.data() + at + 4, digest.data(), 16);
  state_.push_back(0);
}

// ---- Reading an index ----------------------------------------------------------------------

bool TorrentFile::ReadEntries(FileList& files, BlockList& blocks) {
  files.clear();
  blocks.clear();
  if (index == nullptr) return false;
  std::vector<char16_t> path_buffer(zarquin::kMaxPath, 0);
  uint64_t count = index->GetFileCount();
  // The records live in one array; the list holds aliasing pointers into it.
  auto file_store = std::make_shared<std::vector<FileInfo>>();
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
    info.path = CheckedRelativePath(e->GetPath(path_buffer.data()));
    const char16_t* name = e->GetName();
    info.name = name ? name : info.path;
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
  for (auto& info : *file_store) files.emplace_back(file_store, &info);
  return true;
}

std::vector<std::u16string> TorrentFile::Folders() const {
  std::vector<std::u16string> paths;
  if (index == nullptr) return paths;
  uint64_t k = index->GetFolderCount();
  std::vector<const char16_t*> folders(k, nullptr);
  if (k > 0) index->GetFolders(folders.data());
  paths.reserve(k);
  for (const char16_t* relative : folders) paths.push_back(CheckedRelativePath(relative));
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

uint32_t TorrentFile::CopyIndexTo(const std::u16string& target, uint32_t* cause) {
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
  WinError copied = platform::CopyFile(source_file, target_file, false);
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
  if (api.save_torrent == nullptr) return ERROR_PROC_NOT_FOUND;
  std::u16string host = LibraryPath(IndexFilePath(target, u".fpt"));
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  index->PrepareSave();
  return api.save_torrent(host.c_str(), index);
}

uint32_t DeleteObsoleteFiles(
    const std::u16string& target, const zarquin::NameRules& names,
    const std::function<bool(const std::u16string& relative, uint32_t error)>& on_path,
    const std::u16string& index_file) {
  auto api = IndexLibrary();
  if (api.delete_obsolete_files == nullptr) return ERROR_PROC_NOT_FOUND;
  std::u16string host = LibraryPath(target);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  std::u16string index_host;
  if (!index_file.empty()) {
    index_host = LibraryPath(index_file);
    if (index_host.empty()) return ERROR_PATH_NOT_FOUND;
  }
  ZqDeleteOptions options{};
  auto flags = [](zarquin::NameCase rule) {
    return rule == zarquin::NameCase::kIgnore ? uint32_t{ZQ_DELETE_IGNORE_CASE} : 0u;
  };
  options.flags = flags(names.base());
  std::vector<ZqNameFolder> folders;
  for (const auto& f : names.Folders())
    folders.push_back(ZqNameFolder{f.path.c_str(), flags(f.rule), 0});
  options.name_folders = folders.empty() ? nullptr : folders.data();
  options.name_folder_count = folders.size();
  options.index_path = index_host.empty() ? nullptr : index_host.c_str();
  // The library reports host paths below `host`; the caller hears them as game paths.
  struct Report {
    const std::u16string& root;
    const std::function<bool(const std::u16string&, uint32_t)>& on_path;
  } report{host, on_path};
  if (on_path) {
    options.context = &report;
    options.report = [](void* context, const char16_t* path, uint32_t error) -> uint32_t {
      const auto& r = *static_cast<const Report*>(context);
      try {
        std::u16string relative(path ? path : u"");
        relative.erase(0, std::min(relative.size(), r.root.size() + 1));
        return r.on_path(platform::ToBackslash(relative), error) ? 1u : 0u;
      } catch (...) {
        return 1u;  // no exception crosses the library's boundary; what is unsure stays
      }
    };
  }
  return api.delete_obsolete_files(host.c_str(), &options);
}

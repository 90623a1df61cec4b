#include "index/index_folder.h"

#include <string>

#include "platform/entries.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// "<folder>\<index folder>\<index folder>" with room for `extra` more units: built in one
// string (the scan asks for these paths several times for every game of a library).
std::u16string IndexBase(const std::u16string& folder, size_t extra) {
  constexpr size_t kName = std::char_traits<char16_t>::length(kIndexFolderName);
  std::u16string out;
  out.reserve(folder.size() + 2 * kName + 2 + extra);
  out.append(folder);
  if (!out.empty() && !platform::IsSeparator(out.back())) out.push_back(u'\\');
  out.append(kIndexFolderName, kName);
  out.push_back(u'\\');
  out.append(kIndexFolderName, kName);
  return out;
}

bool Exists(const std::u16string& path, bool must_be_directory) {
  bool is_folder = false;
  return platform::PathExists(path, &is_folder) && (!must_be_directory || is_folder);
}

}  // namespace

std::u16string IndexBasePath(const std::u16string& folder) { return IndexBase(folder, 0); }

std::u16string IndexFilePath(const std::u16string& folder, const std::u16string& extension) {
  // The index folder's name holds no dot: the extension follows the base path.
  std::u16string out = IndexBase(folder, extension.size() + 1);
  if (!extension.empty() && extension.front() != u'.') out.push_back(u'.');
  out.append(extension);
  return out;
}

std::u16string SetAsideIndexPath(const std::u16string& folder) {
  return IndexFilePath(folder, u".fpt-syncing");
}

bool HasGameIndex(const std::u16string& folder) {
  if (folder.empty()) return false;
  // An index folder that is a folder makes `folder` a folder with an entry in it.
  if (!Exists(platform::PathJoin(folder, kIndexFolderName), true)) return false;
  if (!Exists(IndexFilePath(folder, u".tor"), false)) return false;
  return Exists(IndexFilePath(folder, u".fpt"), false);
}

bool HasTrustedIndexFiles(const std::u16string& folder) {
  platform::EntryInfo dir, tor, fpt;
  return platform::GetEntryInfo(platform::PathJoin(folder, kIndexFolderName), dir) == 0 &&
         dir.type == platform::EntryType::kFolder &&
         platform::GetEntryInfo(IndexFilePath(folder, u".tor"), tor) == 0 &&
         tor.type == platform::EntryType::kFile &&
         platform::GetEntryInfo(IndexFilePath(folder, u".fpt"), fpt) == 0 &&
         fpt.type == platform::EntryType::kFile;
}

bool SyncBegun(const std::u16string& folder) {
  platform::EntryInfo mark;
  return platform::GetEntryInfo(SetAsideIndexPath(folder), mark) == 0 &&
         mark.type != platform::EntryType::kNone;
}

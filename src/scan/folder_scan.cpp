#include "scan/folder_scan.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "index/index_folder.h"
#include "index/task_error.h"
#include "index/torrent_file.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Folders never walked into directly below a drive root (exact, case-sensitive names).
constexpr const char16_t* kRootSkipNames[] = {
    u"$RECYCLE.BIN", u"System Volume Information", u"Windows", u"Program Files",
    u"Program Files (x86)", u"mosrelay", u"fjsave", u"pxdisc", u"TRXOld", u"yarvo"};

char16_t UpperLetter(char16_t c) {
  return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

// Adds the folder's share to the progress when the call ends, unless disarmed.
class ProgressCredit {
 public:
  ProgressCredit(FolderScan& scan, uint64_t share, void (FolderScan::*add)(uint64_t))
      : scan_(scan), share_(share), add_(add) {}
  ~ProgressCredit() {
    if (armed_) (scan_.*add_)(share_);
  }
  void Disarm() { armed_ = false; }

 private:
  FolderScan& scan_;
  uint64_t share_;
  void (FolderScan::*add_)(uint64_t);
  bool armed_ = true;
};

}  // namespace

FolderScan::FolderScan(char16_t source_letter, int32_t scan_depth)
    : source_drive(UpperLetter(source_letter)), depth(scan_depth) {}

uint64_t FolderScan::GetProgress() const {
  platform::MutexLock lock(&mutex);
  return progress;
}

void FolderScan::AddProgress(uint64_t share) {
  platform::MutexLock lock(&mutex);
  progress = std::min(progress + share, kWholeRange);
}

bool FolderScan::Scan(char16_t target_letter, std::vector<SyncDataPtr>& list,
                      std::stop_token stop) {
  target_letter = UpperLetter(target_letter);
  list.clear();
  // The drives as this scan finds them are the ones its games are synced to: a disk taken
  // away or unmounted afterwards is a missing drive, not the folder below it.
  platform::RememberDrive(source_drive);
  platform::RememberDrive(target_letter);
  std::set<char16_t> present = DriveLetters();
  if (!present.count(target_letter) || !present.count(source_drive)) return false;
  {
    platform::MutexLock lock(&mutex);
    progress = 0;
  }
  seen_ids.clear();
  std::u16string root = fmt::format(u"{}:\\", source_drive);
  try {
    return ScanFolder(root, depth, target_letter, list, static_cast<uint32_t>(kWholeRange), stop);
  } catch (...) {
    return false;  // a failure: what was found so far stays in the list
  }
}

bool FolderScan::ScanFolder(const std::u16string& folder, int32_t levels, char16_t target_letter,
                            std::vector<SyncDataPtr>& list, uint32_t share,
                            const std::stop_token& stop) {
  ProgressCredit credit(*this, share, &FolderScan::AddProgress);
  if (levels < 1) return true;
  if (levels == 1) {
    SyncDataPtr entry = CheckFolder(folder, target_letter);
    // A folder whose index cannot be used has no game id: each one is listed.
    if (entry && (entry->game_id == 0 || seen_ids.insert(entry->game_id).second))
      list.push_back(std::move(entry));
    return true;
  }
  std::vector<platform::DirEntry> entries;
  if (platform::ListDirectory(folder, entries) != 0) return true;
  bool at_root = platform::IsDriveRoot(platform::ToBackslash(folder));
  std::set<std::u16string> children;
  for (const auto& e : entries) {
    if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (e.name == u"." || e.name == u"..") continue;
    if (at_root && std::any_of(std::begin(kRootSkipNames), std::end(kRootSkipNames),
                               [&](const char16_t* skip) { return e.name == skip; }))
      continue;
    children.insert(platform::ToBackslash(platform::PathJoin(folder, e.name)));
  }
  if (children.empty()) return true;
  credit.Disarm();
  uint32_t child_share = std::max<uint32_t>(share / static_cast<uint32_t>(children.size()), 1);
  for (const auto& child : children) {
    if (stop.stop_requested()) return false;
    if (!ScanFolder(child, levels - 1, target_letter, list, child_share, stop)) return false;
  }
  return true;
}

SyncDataPtr FolderScan::CheckFolder(const std::u16string& folder, char16_t target_letter) {
  // A folder without an index folder is no game; one with an index folder that cannot be
  // used is a game the sync cannot bring up to date, and the list says so.
  // The .fpt is opened first: where it opens, the index folder is a folder.
  TorrentFile source(folder, u".fpt");
  if (source.Index() == nullptr) {
    bool index_folder = false;
    if (!platform::PathExists(platform::PathJoin(folder, kIndexFolderName), &index_folder) ||
        !index_folder)
      return nullptr;
  }
  std::u16string source_path = platform::ToBackslash(folder);
  std::u16string target_path = source_path;
  target_path[0] = target_letter;
  auto unusable = [&](const std::u16string& text) {
    auto entry = std::make_shared<SyncData>(0, source.GameName(), source_path, target_path);
    entry->SetErrorText(text);
    return entry;
  };
  // The index folder is a folder and its .fpt opened: of what makes a game's index
  // (HasGameIndex) only the .tor is left to look for.
  if (source.Index() == nullptr || !platform::PathExists(IndexFilePath(folder, u".tor")) ||
      source.Index()->GetGameId() == 0)
    return unusable(TaskError::CorruptIndex(source_path).message);
  uint64_t source_id = source.Index()->GetGameId();
  if (source_id > UINT32_MAX)
    return unusable(TaskError::GameIdOutOfRange(source_id, source_path).message);
  auto entry = std::make_shared<SyncData>(static_cast<uint32_t>(source_id), source.GameName(),
                                          source_path, target_path);
  // A target whose last sync did not finish (its mark is still there) or whose index is
  // reached through a link is never up to date, whatever its index says.
  if (HasTrustedIndexFiles(target_path) && !SyncBegun(target_path)) {
    TorrentFile target(target_path, u".fpt");
    uint64_t target_id = target.Index() ? target.Index()->GetGameId() : 0;
    if (source_id == target_id) {
      uint8_t a[16] = {}, b[16] = {};
      source.Index()->GetStamp(a);
      target.Index()->GetStamp(b);
      if (std::memcmp(a, b, 16) == 0) entry->SetState(UpToDate);
    }
  }
  return entry;
}

std::vector<SyncDataPtr> RunScanJob(const std::shared_ptr<FolderScan>& scan,
                                    char16_t target_letter, std::stop_token stop) {
  std::vector<SyncDataPtr> list;
  if (scan) scan->Scan(target_letter, list, std::move(stop));
  std::sort(list.begin(), list.end(),
            [](const SyncDataPtr& a, const SyncDataPtr& b) { return a->game_id < b->game_id; });
  return list;
}

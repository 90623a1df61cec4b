#include "scan/folder_scan.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <cwctype>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "scan/game_folder.h"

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
    credit.Disarm();
    return CheckFolders({folder}, share, target_letter, list, stop);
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
  if (levels == 2) {
    // The children are the folders that may be games: they are looked at side by side.
    if (stop.stop_requested()) return false;
    return CheckFolders(std::vector<std::u16string>(children.begin(), children.end()),
                        child_share, target_letter, list, stop);
  }
  for (const auto& child : children) {
    if (stop.stop_requested()) return false;
    if (!ScanFolder(child, levels - 1, target_letter, list, child_share, stop)) return false;
  }
  return true;
}

bool FolderScan::CheckFolders(const std::vector<std::u16string>& folders, uint32_t share,
                              char16_t target_letter, std::vector<SyncDataPtr>& list,
                              const std::stop_token& stop) {
  // Each folder costs a few looks at both drives and two small index files read, mostly
  // waiting on system calls: a library of a thousand games is looked at by several
  // threads, each taking the next folder in turn. Every slot of `found` is written by the
  // one thread that took its folder and read only after all have been joined.
  const size_t count = folders.size();
  std::vector<SyncDataPtr> found(count);
  std::vector<char> checked(count, 0);
  std::vector<std::exception_ptr> failures(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < count; i = next++) {
      if (stop.stop_requested()) return;
      try {
        found[i] = CheckGameFolder(folders[i], target_letter);
        checked[i] = 1;
      } catch (...) {
        failures[i] = std::current_exception();
        return;
      }
      AddProgress(share);
    }
  };
  {
    std::vector<std::jthread> helpers;
    const size_t threads = std::min<size_t>(count / kFoldersPerThread, kMaxCheckThreads);
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }  // the helpers are joined here
  // In walk order, up to the first folder not looked at (a stop) or that failed.
  for (size_t i = 0; i < count; ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    if (!checked[i]) return false;
    SyncDataPtr& entry = found[i];
    // A folder whose index cannot be used has no game id: each one is listed.
    if (entry && (entry->game_id == 0 || seen_ids.insert(entry->game_id).second))
      list.push_back(std::move(entry));
  }
  return true;
}

std::vector<SyncDataPtr> RunScanJob(const std::shared_ptr<FolderScan>& scan,
                                    char16_t target_letter, std::stop_token stop) {
  std::vector<SyncDataPtr> list;
  if (scan) scan->Scan(target_letter, list, std::move(stop));
  std::sort(list.begin(), list.end(),
            [](const SyncDataPtr& a, const SyncDataPtr& b) { return a->game_id < b->game_id; });
  return list;
}

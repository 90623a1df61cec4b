#include "sync/sync_plan.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "game/units.h"
#include "index/comparison.h"
#include "index/index_folder.h"
#include "index/pruning.h"
#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "index/task_error.h"

uint64_t BytesToWrite(const BlockList& blocks, const TorrentFile::FileInfo& f) {
  uint64_t bytes = 0;
  for (uint64_t k = f.first_block; k < f.first_block + f.block_count; ++k)
    if (blocks.Changed(k)) bytes += blocks.Size(k);
  return bytes;
}

std::shared_ptr<TorrentFile> OpenSourceIndex(const std::u16string& source_path,
                                             std::stop_token stop) {
  auto source = std::make_shared<TorrentFile>(source_path, u".tor", std::move(stop));
  if (source->Index() == nullptr || source->Error() != 0 || !HasGameIndex(source->Folder())) {
    throw TaskError::OpenIndex(source->Error());
  }
  return source;
}

void CheckTargetFolder(const std::u16string& target) {
  if (target.empty()) return;
  platform::EntryInfo info;
  platform::GetEntryInfo(target, info);
  if (info.type == platform::EntryType::kLink)
    throw TaskError::TargetIsLink(target);
  if (info.type != platform::EntryType::kNone && info.type != platform::EntryType::kFolder)
    throw TaskError::CreateFolder(target, ERROR_DIRECTORY);
}

void CheckGameDrives(const std::u16string& source_path, const std::u16string& target_path) {
  for (const std::u16string* path : {&source_path, &target_path}) {
    char16_t letter = platform::DriveLetterOf(*path);
    if (!platform::DrivePresent(letter)) throw TaskError::DriveMissing(letter);
  }
}

namespace {

// The target game folder's name rules: its file system's, and for each listed folder that
// lies on another file system than the folder above it (a disk or a bind mount on a
// folder of the game) that file system's, each found by its own probe. One look per
// listed folder; none below a folder that is not a real folder there.
zarquin::NameRules ProbeNameRules(const std::u16string& target,
                                  const std::vector<std::u16string>& folders) {
  zarquin::NameRules rules(platform::ProbeNameCase(target));
  platform::EntryInfo game;
  if (platform::GetEntryInfo(target, game) != 0 || game.type != platform::EntryType::kFolder ||
      game.device == 0)
    return rules;
  std::unordered_map<std::u16string, uint64_t> devices;  // listed real folder -> its device
  for (const std::u16string& relative : folders) {
    uint64_t parent = game.device;
    size_t slash = relative.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
      auto found = devices.find(relative.substr(0, slash));
      if (found == devices.end()) continue;
      parent = found->second;
    }
    const std::u16string path = platform::PathJoin(target, relative);
    platform::EntryInfo info;
    if (platform::GetEntryInfo(path, info) != 0 || info.type != platform::EntryType::kFolder)
      continue;
    devices.emplace(relative, info.device);
    if (info.device != parent) rules.SetFolder(relative, platform::ProbeNameCase(path));
  }
  return rules;
}

// The target's own index as the comparison needs it. It is read only where it is a file
// of its own (never through a link), and its entries only when it is a sound index of the
// same game: the only case the comparison goes by it.
struct TargetIndex {
  bool trusted = false;
  std::unique_ptr<TorrentFile> index;
  bool same_game = false;
  bool entries_read = false;        // ReadEntries found the index
  std::exception_ptr entries_error;  // what reading its entries raised, kept for the caller
  TorrentFile::FileList files;
  BlockList blocks;

  bool Refused() const { return trusted && (index->Index() == nullptr || index->Error() != 0); }
};

void ReadTargetIndex(const std::u16string& target, uint64_t source_id, std::stop_token stop,
                     TargetIndex& read) {
  read.trusted = HasTrustedIndexFiles(target);
  read.index = std::make_unique<TorrentFile>(read.trusted ? target : std::u16string(), u".fpt",
                                             std::move(stop));
  read.same_game = read.trusted && !read.Refused() && source_id != 0 &&
                   source_id == read.index->Index()->GetGameId();
  if (!read.same_game) return;
  try {
    read.entries_read = read.index->ReadEntries(read.files, read.blocks);
  } catch (...) {
    read.entries_error = std::current_exception();
  }
}

// A game from this size on has its target's index read on a thread of its own while the
// target's files are looked at: each takes milliseconds there. A smaller game's are read
// in less time than a thread takes to start (a library of small games plans one after
// another).
constexpr size_t kReadBesideFiles = 256;
constexpr size_t kReadBesideBlocks = 4096;

}  // namespace

void PlanGame(TorrentFile& source, const std::u16string& target, std::stop_token stop,
              const PlanOptions& options, GamePlan& plan) {
  plan = GamePlan{};
  CheckTargetFolder(target);
  if (target.empty() || !source.ReadEntries(plan.files, plan.blocks)) {
    throw TaskError::CompareIndex(source.Error());
  }
  const uint64_t source_id = source.Index()->GetGameId();
  TargetIndex target_index;
  std::jthread reader;
  if (plan.files.size() >= kReadBesideFiles || plan.blocks.size() >= kReadBesideBlocks)
    reader = std::jthread([&target, source_id, stop, &target_index] {
      ReadTargetIndex(target, source_id, stop, target_index);
    });
  std::vector<std::u16string> folders = source.Folders();
  plan.names = ProbeNameRules(target, folders);
  if (plan.names.AnyIgnoresCase()) {
    // A target that cannot hold two names apart would have one file overwrite the other.
    std::vector<std::u16string> paths = folders;
    for (const auto& f : plan.files) paths.emplace_back(f->path);
    std::u16string a, b;
    if (FindNameClash(paths, plan.names, a, b))
      throw TaskError::NameClash(a, b);
  }
  InspectTarget(target, folders, plan.files, plan.names);
  if (reader.joinable())
    reader.join();
  else
    ReadTargetIndex(target, source_id, std::move(stop), target_index);

  const bool same_game = target_index.same_game;
  // The mark of a sync that never finished, with no index written since: the target's
  // files may hold anything between the two versions, whatever their sizes and times say.
  // So may a game whose index files are there but refused (empty or cut short by a crash
  // before the flush that follows an index's save, or damaged): nothing vouches for them.
  bool interrupted = !same_game && (target_index.Refused() || SyncBegun(target));
  uint64_t& bytes = plan.bytes_to_copy;
  const uint64_t expected_before = source.ContentsExpected();
  bool compared = false;
  if (options.by_contents || interrupted)
    compared = CompareWithFolderContents(source, target, plan.files, plan.blocks, bytes,
                                         options.contents);
  else if (same_game) {
    if (target_index.entries_error) std::rethrow_exception(target_index.entries_error);
    compared = target_index.entries_read;
    if (compared)
      CompareWithIndexEntries(source, target_index.files, target_index.blocks, plan.files,
                              plan.blocks, bytes, plan.names);
  } else
    compared = CompareWithFolder(source, target, plan.files, plan.blocks, bytes);
  if (!compared) {
    throw TaskError::CompareIndex(source.Error());
  }
  SettleTargetEntries(source, target, plan.files, plan.blocks, bytes, options.contents);
  plan.bytes_to_compare = source.ContentsExpected() - expected_before;
  MergeBlockRuns(plan.files, plan.blocks);
  // Only the growth counts: an update in place needs no more space than it adds.
  plan.bytes_to_grow = GrowthBytes(plan.files);
  if (options.check_space) CheckRoom(plan, target);
}

void CheckRoom(const GamePlan& plan, const std::u16string& target) {
  if (plan.bytes_to_grow == 0) return;
  const uint64_t free = FreeBytes(target);
  if (plan.bytes_to_grow >= free)
    throw TaskError::DiskFull(DriveName(target), FormatBytes(plan.bytes_to_grow),
                              FormatBytes(free));
}

std::u16string DriveName(const std::u16string& path) {
  return std::u16string{platform::DriveLetterOf(path), u':'};
}

TaskError WithRoomLeft(TaskError failure, WinError code, const std::u16string& target) {
  if (code != ERROR_DISK_FULL && code != ERROR_HANDLE_DISK_FULL) return failure;
  return TaskError::NoRoomLeft(failure, DriveName(target), FormatBytes(FreeBytes(target)));
}

namespace {

// Every path the pruning would delete against the source's index, relative to the game
// folder (what lies inside a folder that goes is listed too). Asks only: keeps everything.
// The index is the one the plan read, still open: not opened, loaded and checked again.
std::vector<std::u16string> ObsoletePaths(const std::u16string& target, TorrentFile& source,
                                          const zarquin::NameRules& names) {
  std::vector<std::u16string> found;
  uint32_t rc = FindObsoleteFiles(target, names, source.OpenedIndex(), found);
  if (rc != 0 && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
    throw TaskError::ListObsolete(rc);
  std::erase(found, std::u16string());
  return found;
}

// The pruning's answer, as paths relative to the game folder: folders end with '\', and
// nothing inside a folder that goes is listed on its own.
std::vector<std::u16string> PlannedDeletions(const std::u16string& target, TorrentFile& source,
                                             const zarquin::NameRules& names) {
  std::vector<std::u16string> found = ObsoletePaths(target, source, names);
  std::unordered_set<std::u16string> all(found.begin(), found.end());
  std::vector<std::u16string> deletions;
  for (const std::u16string& relative : found) {
    bool inside_another = false;
    for (size_t slash = relative.find(u'\\'); slash != std::u16string::npos && !inside_another;
         slash = relative.find(u'\\', slash + 1))
      inside_another = all.count(relative.substr(0, slash)) != 0;
    if (inside_another) continue;
    platform::EntryInfo info;
    platform::GetEntryInfo(platform::PathJoin(target, relative), info);
    deletions.push_back(info.type == platform::EntryType::kFolder ? relative + u"\\" : relative);
  }
  std::sort(deletions.begin(), deletions.end());
  return deletions;
}

}  // namespace

uint64_t BytesFreed(const GamePlan& plan, TorrentFile& source, const std::u16string& target) {
  uint64_t freed = 0;
  for (const auto& f : plan.files) {
    const platform::EntryInfo& on = f->on_target;
    if (!f->changed || f->replace || on.type != platform::EntryType::kFile) continue;
    // The writer gives a file its new size when it opens it.
    if (on.occupied > f->size) freed += on.occupied - f->size;
  }
  for (const std::u16string& relative : ObsoletePaths(target, source, plan.names)) {
    platform::EntryInfo info;
    if (platform::GetEntryInfo(platform::PathJoin(target, relative), info) != 0) continue;
    if (info.type == platform::EntryType::kFile && info.links <= 1) freed += info.occupied;
  }
  return freed;
}

SyncPlan PlanSync(const std::u16string& source_path, const std::u16string& target_path,
                  bool by_contents) {
  SyncPlan result;
  try {
    CheckGameDrives(source_path, target_path);
    std::shared_ptr<TorrentFile> source = OpenSourceIndex(source_path);
    GamePlan plan;
    PlanOptions options;
    options.by_contents = by_contents;
    PlanGame(*source, target_path, {}, options, plan);
    result.bytes_to_copy = plan.bytes_to_copy;
    for (const auto& f : plan.files) {
      if (!f->changed) continue;
      result.writes.push_back(SyncPlan::Write{std::u16string(f->path), BytesToWrite(plan.blocks, *f)});
    }
    result.deletions = PlannedDeletions(target_path, *source, plan.names);
  } catch (const TaskException& e) {
    result.error = e.message.empty() ? u"取消同步" : e.message;
  } catch (const std::exception& e) {
    result.error = platform::FromUtf8(e.what());
  }
  return result;
}

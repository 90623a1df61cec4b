#include "sync/sync_task.h"

#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "index/index_folder.h"
#include "index/pruning.h"
#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/file_handle.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

SyncTask::SyncTask(SyncDataPtr game, std::shared_ptr<CloseGroup> closes,
                   std::shared_ptr<RunBufferPool> buffers)
    : entry(std::move(game)),
      pipeline(std::move(buffers)),
      closes(closes ? std::move(closes) : std::make_shared<CloseGroup>()) {}

SyncTask::~SyncTask() {
  Stop();
  plan = GamePlan{};
  source_index.reset();
}

bool SyncTask::Start() {
  if (entry->GetState() != Waiting) return false;
  Stop();
  ended = false;
  // A fresh stop state, made before the thread: a stop requested from then on (from any
  // thread, the task's own included, which must not read the thread member while it is
  // assigned) is seen by Run.
  stop_source_ = std::stop_source();
  thread = std::jthread([this, stop = stop_source_.get_token()] {
    Run(stop);
    // However the game ended, no file of it stays open: the source can be indexed again
    // at once (Windows refuses to replace an index that is open).
    source_index.reset();
    target_lock.Unlock();  // the game has ended: another sync may take it
    ended = true;
    if (on_ended) on_ended();
  });
  return true;
}

void SyncTask::RequestStop() { stop_source_.request_stop(); }

void SyncTask::Stop() {
  RequestStop();
  // On the task's own thread join raises resource_deadlock_would_occur.
  if (thread.joinable()) thread.join();
}

void SyncTask::ThrowIfStopped() {
  if (stop_.stop_requested()) throw TaskStop();
}

void SyncTask::RecordFailure(std::exception_ptr error) {
  SyncState outcome = Failed;
  std::u16string text;
  try {
    std::rethrow_exception(error);
  } catch (const TaskStop&) {
    outcome = Cancelled;
  } catch (const TaskException& e) {
    text = e.message;
  } catch (const std::exception& e) {
    text = TaskError::Unexpected(ToWide(e.what())).message;
  } catch (...) {
    text = TaskError::Unexpected().message;
  }
  entry->ApplyTaskOutcome(outcome, text);
}

void SyncTask::Run(std::stop_token stop) {
  stop_ = std::move(stop);
  if (entry->GetState() != Waiting) return;
  made_target = target_written = false;
  try {
    entry->ResetCopied();
    entry->SetState(Comparing);
    Prepare();
  } catch (...) {
    RecordFailure(std::current_exception());
    // A game that ends before its first write leaves the target as it found it: a game
    // folder made only to hold the lock goes again (while the lock is ours, so no other
    // sync is in it).
    if (made_target && !target_written && target_lock.Locked())
      platform::RemoveEmptyFolder(entry->target_path);
    return;
  }
  entry->SetState(Syncing);

  CopyJob job{*entry, plan, *source_index, stop_};
  if (std::exception_ptr stopped = pipeline.Run(job)) {
    RecordFailure(stopped);
    return;
  }
  SyncState state = entry->GetState();
  if (state == Cancelled || state == Failed) return;
  // Every block is written; the flush, the new index and the deletions may still take
  // a while, and the entry says so.
  closes->BeginClose();
  entry->SetFinishing(true);
  if (on_closing) on_closing();
  try {
    Close();
  } catch (...) {
    RecordFailure(std::current_exception());
  }
  entry->SetFinishing(false);
  closes->EndClose();
}

void SyncTask::CheckTargetStillLocked() {
  if (!target_lock.IsAt(entry->target_path))
    throw TaskError::TargetFolderChanged(entry->target_path);
}

void SyncTask::Prepare() {
  CheckGameDrives(entry->source_path, entry->target_path);
  source_index = OpenSourceIndex(entry->source_path, stop_);
  const std::u16string& target = entry->target_path;
  LockTarget();
  bool verify = entry->GetVerify();
  SyncData* game = entry.get();
  source_index->SetProgress([game](uint64_t done, uint64_t total) {
    game->SetCompareProgress(done, total);
  });
  PlanOptions options;
  options.by_contents = verify;
  // The games closing beside this one may be about to give back the room it needs (their
  // deletions): without room, it waits for them and plans once more before it gives up.
  options.check_space = false;
  PlanGame(*source_index, target, stop_, options, plan);
  if (plan.bytes_to_grow > 0 && plan.bytes_to_grow >= FreeBytes(target) &&
      closes->WaitForCloses()) {
    ThrowIfStopped();
    options.check_space = true;
    PlanGame(*source_index, target, stop_, options, plan);
  } else {
    CheckRoom(plan, target);
  }
  // The comparison is over: what it read is all it reads (a file that changed since the
  // run was planned may have taken less), so the entry's figures end equal.
  const uint64_t compared = source_index->ContentsRead();
  entry->SetCompareProgress(compared, compared);
  if (verify) {
    uint64_t damaged_blocks = 0, damaged_files = 0;
    for (const auto& f : plan.files) {
      if (!f->changed) continue;
      ++damaged_files;
      for (uint64_t i = 0; i < f->block_count; ++i)
        if (plan.blocks.Changed(f->first_block + i)) ++damaged_blocks;
    }
    entry->SetDamage(damaged_blocks, damaged_files);
  }
  entry->SetTotalBytes(plan.bytes_to_copy);
  // The last look for a stop before the first write: after it, a stop leaves a target
  // that the next sync must compare by its contents.
  ThrowIfStopped();
  CheckTargetStillLocked();
  SetTargetIndexAside();
  if (!source_index->CreateFolders(target)) throw TaskError::CreateFolders();
  ApplyIndexSpelling();
}

void SyncTask::LockTarget() {
  const std::u16string& target = entry->target_path;
  CheckTargetFolder(target);
  platform::EntryInfo info;
  WinError code = platform::GetEntryInfo(target, info);
  if (code == 0 && info.type == platform::EntryType::kNone) {
    code = platform::CreateDirectoryTree(target);
    made_target = code == 0;
  }
  else if (code == 0 && info.type != platform::EntryType::kFolder)
    code = ERROR_DIRECTORY;
  if (code != 0) throw TaskError::CreateFolder(target, code);
  // One sync at a time per target game, whichever program runs it: the lock lives on the
  // game folder's own descriptor and dies with the process.
  code = target_lock.TryLock(target);
  if (code == ERROR_LOCK_VIOLATION) throw TaskError::TargetBusy(target);
  if (code == ERROR_NOT_SUPPORTED) throw TaskError::LockUnsupported(target);
  if (code != 0) throw TaskError::LockTarget(target, code);
}

void SyncTask::SetTargetIndexAside() {
  const std::u16string& target = entry->target_path;
  // From here on the target's files change. Its index no longer describes them, so it
  // moves to a name that neither the scan nor the comparison reads; an interrupted sync
  // then leaves a game that the next sync compares with the files themselves. Every
  // entry of the index folder is looked at and replaced without following a link.
  std::u16string folder = platform::PathJoin(target, kIndexFolderName);
  std::u16string fpt = IndexFilePath(target, u".fpt");
  std::u16string aside = SetAsideIndexPath(target);
  target_written = true;
  WinError code = platform::MakeRealFolder(folder);
  if (code != 0) throw TaskError::WriteTarget(folder, code);
  platform::EntryInfo index_file, mark;
  platform::GetEntryInfo(fpt, index_file);
  platform::GetEntryInfo(aside, mark);
  if (mark.type != platform::EntryType::kNone && mark.type != platform::EntryType::kFile)
    code = platform::RemoveEntry(aside);
  if (code == 0 && index_file.type == platform::EntryType::kFile) {
    code = platform::MoveFile(fpt, aside);
    if (code != 0) throw TaskError::WriteTarget(fpt, code);
  } else {
    if (index_file.type != platform::EntryType::kNone) code = platform::RemoveEntry(fpt);
    // Without an index to set aside, an empty file under that name marks the sync as
    // begun, so that the next sync after an interruption also compares by contents.
    if (code == 0 && mark.type != platform::EntryType::kFile) {
      FileHandle marker;
      if (!marker.Open(aside, GENERIC_WRITE, 0, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT))
        code = marker.last_error;
    }
  }
  if (code != 0) throw TaskError::WriteTarget(aside, code);
}

void SyncTask::ApplyIndexSpelling() {
  if (!plan.names.AnyIgnoresCase()) return;
  // On a target that ignores case, "DATA\X.BIN" already is the index's "Data\x.bin": the
  // entry is renamed so that the target carries the index's spelling. Folders come first,
  // parents before their sub-folders, so every parent already has its new name.
  std::vector<std::u16string> paths = source_index->Folders();
  for (const auto& f : plan.files) paths.emplace_back(f->path);
  std::map<std::u16string, std::vector<platform::DirEntry>> listings;
  const std::u16string& target = entry->target_path;
  for (const std::u16string& relative : paths) {
    ThrowIfStopped();
    // The names of a folder follow the rule of the file system the folder lies on.
    size_t slash = relative.find_last_of(u"\\/");
    const zarquin::NameCase rule =
        plan.names.RuleIn(slash == std::u16string::npos ? std::u16string_view()
                                                        : std::u16string_view(relative).substr(0, slash));
    if (rule != zarquin::NameCase::kIgnore) continue;
    std::u16string parent = platform::ParentPath(platform::PathJoin(target, relative));
    std::u16string name = platform::LastElement(relative);
    auto [it, added] = listings.try_emplace(parent);
    if (added) platform::ListDirectory(parent, it->second);
    for (auto& e : it->second) {
      if (e.name == name || !zarquin::SameName(e.name, name, rule)) continue;
      // Through a temporary name where the system refuses a rename by case alone.
      std::u16string stranded;
      WinError code = platform::RenameCase(platform::PathJoin(parent, e.name),
                                           platform::PathJoin(parent, name), &stranded);
      if (code != 0) throw TaskError::WriteTarget(stranded.empty() ? relative : stranded, code);
      e.name = name;
      break;
    }
  }
}

void SyncTask::MakeRoomForIndex(const zarquin::NameRules& names) {
  // Room for the index's two files written anew, and a little for the file system's own.
  const std::u16string& source = entry->source_path;
  uint64_t need = 1 << 20;
  for (const char16_t* extension : {u".tor", u".fpt"}) {
    platform::EntryInfo info;
    platform::GetEntryInfo(IndexFilePath(source, extension), info);
    need += info.size;
  }
  if (FreeBytes(entry->target_path) >= need) return;
  // The mark of the begun sync is still there: should this be cut short, the next sync
  // compares the target by its contents and finds what is missing.
  DeleteObsolete(names);
}

void SyncTask::DeleteObsolete(const zarquin::NameRules& names) {
  const std::u16string& target = entry->target_path;
  std::u16string failed;
  // Against the source's index, open since Prepare: the same index that is (or is about
  // to be) the target's, without opening and checking the file just written once more.
  uint32_t deleted = DeleteObsoleteFiles(
      target, names,
      [&](const std::u16string& relative, uint32_t error) {
        if (error != 0 && failed.empty()) failed = platform::PathJoin(target, relative);
        return false;
      },
      {}, source_index->OpenedIndex());
  if (deleted != 0) throw TaskError::DeleteObsolete(failed.empty() ? target : failed, deleted);
}

bool SyncTask::AnyObsolete(const zarquin::NameRules& names) {
  std::vector<std::u16string> found;
  return FindObsoleteFiles(entry->target_path, names, source_index->OpenedIndex(), found) != 0 ||
         !found.empty();
}

void SyncTask::Close() {
  const std::u16string& target = entry->target_path;
  // The new index must not reach the disk before the data it describes: it waits for a
  // flush that began after the copy's last write (the pipeline's threads have ended). On
  // Linux that is a flush of the target's file system, which reaches every file written,
  // shared with the games closing beside this one; on Windows it reaches only the game
  // folder, and the writer has flushed each file it wrote before closing it.
  // Meanwhile, on a thread of their own, two things that only read run beside the flush,
  // which mostly waits. The index's own check before it is saved (its stamp, over every
  // byte of it): its answer is kept by the index; one that could not be had here is
  // sought again, and met, by the save. And the pruning's walk, asking only: when it finds
  // nothing the index no longer lists, the walk that deletes is left out after the save
  // (nothing of this sync's own comes into the game folder between the two; what another
  // program puts there meanwhile is for the next sync, as it is when it comes a moment
  // after the walk). A small game's are done in less time than a thread takes to start (a
  // library of small games closes one after another): the save checks its index, and its
  // pruning walks after the save.
  constexpr uint64_t kCheckBesideFlushBlocks = 4096;  // an index of about 100 KiB
  constexpr size_t kAskBesideFlushFiles = 256;
  const zarquin::NameRules names = plan.names;
  zarquin::TorrentIndex* index = source_index->Index();
  const bool check = index != nullptr && plan.blocks.size() >= kCheckBesideFlushBlocks;
  const bool ask = plan.files.size() >= kAskBesideFlushFiles;
  // The copy is over: its records of the files and blocks go before the walk makes its
  // own set of the listed paths (a big game's peak is then the larger of the two, not
  // their sum).
  plan = GamePlan{};
  bool obsolete = true;  // written by the thread beside the flush, read once it is joined
  std::jthread beside_flush;
  if (check || ask) {
    beside_flush = std::jthread([this, index, check, ask, &names, &obsolete] {
      if (check) {
        try {
          index->PrepareSave();
        } catch (...) {
        }
      }
      if (ask) obsolete = AnyObsolete(names);
    });
  }
  WinError flushed = closes->FlushAfterWrites(target);
  if (beside_flush.joinable()) beside_flush.join();
  if (flushed != 0) throw WithRoomLeft(TaskError::WriteTarget(target, flushed), flushed, target);
  // Every write so far went by path: the index goes only into the folder that was locked
  // (one renamed away meanwhile, and another made in its place, would get an index that
  // vouches for files it never got).
  CheckTargetStillLocked();
  MakeRoomForIndex(names);
  // Without the new index, deleting against whatever index is there could remove the
  // files just written: delete nothing. Where the next flush of the file system reaches
  // every file (Linux), the index is saved without a flush of its own: a crash before
  // that flush leaves an index that opening refuses, and the data it describes is on the
  // disk already.
  uint32_t cause = 0;
  uint32_t copied = source_index->CopyIndexTo(target, &cause,
                                              platform::kSyncFileSystemReachesFiles);
  if (copied != 0) throw TaskError::CopyIndex(copied, cause);
  // What the index no longer lists must go: a leftover file is exactly what a café needs
  // gone. The mark stays until it is, so a sync cut short here is finished by the next.
  CheckTargetStillLocked();
  if (obsolete) DeleteObsolete(names);
  if (WinError removed = platform::DeleteFile(SetAsideIndexPath(target)); removed != 0)
    throw TaskError::WriteTarget(SetAsideIndexPath(target), removed);
  entry->MarkSyncedUnlessEnded();
}

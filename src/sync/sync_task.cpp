#include "sync/sync_task.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <chrono>
#include <future>
#include <system_error>
#include <vector>

#include "index/index_folder.h"
#include "sync/compare_game.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// The text of a standard exception that ends a task; never empty, so that no task ends
// with its entry still Comparing or Syncing.
std::u16string FailureText(const std::exception& e) {
  std::u16string text = ToWide(e.what());
  return text.empty() ? std::u16string(u"同步时发生未知错误") : text;
}

}  // namespace

SyncTask::SyncTask(SyncDataPtr game) : entry(std::move(game)) {}

SyncTask::~SyncTask() {
  try {
    Stop();
  } catch (...) {
    // Destroyed on its own thread: nothing to join.
  }
  blocks.clear();
  files.clear();
  source_index.reset();
}

bool SyncTask::Start() {
  if (entry->GetState() != Waiting) return false;
  Stop();
  // Reset here, not on the new thread: a stop signalled between Start and the first line
  // of Run must not be wiped out.
  stop_event.Reset();
  ended = false;
  thread = std::thread([this] {
    Run();
    ended = true;
  });
  return true;
}

void SyncTask::Stop() {
  stop_event.Set();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    thread.join();
  }
}

float SyncTask::GetSpeed() {
  std::lock_guard lock(mutex);
  return speed;
}

void SyncTask::ThrowIfStopped() {
  if (stop_event.IsSet()) throw TaskStop();
}

void SyncTask::Run() {
  if (entry->GetState() != Waiting) return;
  try {
    entry->ResetCopied();
    entry->SetState(Comparing);
    Prepare();
  } catch (const TaskException& e) {
    entry->ApplyTaskException(e.message, e.code);
    stop_event.Set();
    return;
  } catch (const std::exception& e) {
    entry->SetErrorText(FailureText(e));
    stop_event.Set();
    return;
  } catch (...) {
    entry->SetErrorText(u"同步时发生未知错误");
    stop_event.Set();
    return;
  }
  entry->SetState(Syncing);

  pool = std::make_shared<RunBufferPool>(16 * kBlockSize, kMemoryBudget);
  std::vector<std::future<void>> stages;
  stages.push_back(std::async(std::launch::async, &SyncTask::ReadStage, this));
  stages.push_back(std::async(std::launch::async, &SyncTask::CheckStage, this));
  stages.push_back(std::async(std::launch::async, &SyncTask::WriteStage, this));
  while (!stages.empty()) {
    for (auto it = stages.begin(); it != stages.end();) {
      if (it->wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        ++it;
        continue;
      }
      try {
        it->get();
      } catch (const TaskException& e) {
        entry->ApplyTaskException(e.message, e.code);
        stop_event.Set();
      } catch (const std::exception& e) {
        entry->SetErrorText(FailureText(e));
        stop_event.Set();
      } catch (...) {
        entry->SetErrorText(u"同步时发生未知错误");
        stop_event.Set();
      }
      it = stages.erase(it);
    }
  }
  hasher.reset();
  // Runs still queued after a failure give their buffers back here.
  {
    std::lock_guard lock(read_queue.mutex);
    read_queue.items.clear();
  }
  {
    std::lock_guard lock(write_queue.mutex);
    write_queue.items.clear();
  }

  int32_t state = entry->GetState();
  if (state == Cancelled || state == Failed) return;
  try {
    Close();
  } catch (const std::exception& e) {
    entry->SetErrorText(FailureText(e));
  }
}

void SyncTask::Prepare() {
  source_index = std::make_shared<TorrentFile>(entry->source_path, u".tor", &stop_event);
  if (source_index->index == nullptr || source_index->error != 0 ||
      !HasGameIndex(source_index->folder)) {
    throw TaskError(fmt::format(u"打开索引文件:({:d}){}", source_index->error,
                                ErrorText(source_index->error)));
  }
  const std::u16string& target = entry->target_path;
  if (!target.empty()) {
    // A target game folder that is a symbolic link would have the game written
    // somewhere else entirely.
    std::string host = platform::HostPath(target);
    if (!host.empty() && platform::IsSymbolicLink(host))
      throw TaskError(fmt::format(u"目标文件夹[{}]是符号链接", target));
    // An index folder that is a link would have the target's index read from, moved and
    // written somewhere else: the link goes (it lies inside the game folder) and the index
    // folder is made anew at the end.
    std::u16string index_folder = platform::PathJoin(target, kIndexFolderName);
    std::string index_host = platform::HostPath(index_folder);
    if (!index_host.empty() && platform::IsSymbolicLink(index_host)) {
      WinError removed = platform::DeleteFile(index_folder);
      if (removed != 0)
        throw TaskError(fmt::format(u"写目标文件[{}]:{}", index_folder, ErrorText(removed)));
    }
  }
  // Links where the game's folders belong go before the comparison reads through them:
  // a file found behind one would count as present and then be missing from the real
  // folder made in its place.
  source_index->RemoveFolderLinks(target);
  uint64_t total = 0;
  bool verify = entry->GetVerify();
  CompareGame(*source_index, target, &stop_event, files, blocks, total, verify);
  if (verify) {
    uint64_t damaged_blocks = 0, damaged_files = 0;
    for (const auto& f : files) {
      if (!f->changed) continue;
      ++damaged_files;
      for (uint64_t i = 0; i < f->block_count; ++i)
        if (blocks.at(f->first_block + i)->changed) ++damaged_blocks;
    }
    entry->SetDamage(damaged_blocks, damaged_files);
  }
  uint64_t free = FreeBytes(target);
  if (total >= free) throw TaskError(u"磁盘空间不足");
  entry->SetTotalBytes(total);

  // From here on the target's files change. Its index no longer describes them, so it
  // moves to a name that neither the scan nor the comparison reads; an interrupted sync
  // then leaves a game that the next sync compares with the files themselves.
  std::u16string fpt = IndexFilePath(target, u".fpt");
  std::u16string aside = SetAsideIndexPath(target);
  if (platform::GetFileAttributes(fpt) != INVALID_FILE_ATTRIBUTES) {
    WinError moved = platform::MoveFile(fpt, aside);
    if (moved != 0)
      throw TaskError(fmt::format(u"写目标文件[{}]:{}", fpt, ErrorText(moved)));
  } else if (platform::GetFileAttributes(aside) == INVALID_FILE_ATTRIBUTES) {
    // Without an index to set aside, an empty file under that name marks the sync as
    // begun, so that the next sync after an interruption also compares by contents.
    WinError made = platform::CreateDirectoryTree(platform::PathJoin(target, kIndexFolderName));
    FileHandle marker;
    if (made == 0 && !marker.Open(aside, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL))
      made = marker.last_error;
    if (made != 0)
      throw TaskError(fmt::format(u"写目标文件[{}]:{}", aside, ErrorText(made)));
  }
  if (!source_index->CreateFolders(target)) throw TaskError(u"在目标路径中创建文件夹失败");
}

void SyncTask::Close() {
  const std::u16string& target = entry->target_path;
  // The new index must not reach the disk before the data it describes.
  WinError flushed = platform::SyncFileSystem(target);
  if (flushed != 0) {
    entry->SetErrorText(fmt::format(u"写目标文件[{}]:{}", target, ErrorText(flushed)));
    return;
  }
  uint32_t copied = source_index->CopyIndexTo(target);
  if (copied != 0) {
    // Without the new index, deleting against whatever index is there could remove the
    // files just written: delete nothing.
    entry->SetErrorText(fmt::format(u"复制索引文件失败:({:d}){}", copied, ErrorText(copied)));
    return;
  }
  platform::DeleteFile(SetAsideIndexPath(target));
  DeleteObsoleteFiles(target);
  entry->MarkSyncedUnlessEnded();
}

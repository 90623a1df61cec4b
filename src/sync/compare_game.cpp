/*
 * Decides what a sync must copy by reading the source's entries and handing them to one of three
 * comparisons, which mark changed files and blocks and add up the bytes to copy. CompareGame picks
 * the comparison and merges the marked blocks into runs. PlanSync calls it without a stop event,
 * turns the marks into a list of writes, then walks the target folder for entries the source's
 * index does not list. Failures leave CompareGame as exceptions, while PlanSync returns them as
 * text in the plan.
 */
#include "sync/compare_game.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <functional>
#include <unordered_set>

#include "index/index_folder.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sync/content_compare.h"
#include "sync/task_exception.h"

void CompareGame(TorrentFile& source, const std::u16string& target, platform::Event* stop,
                 TorrentFile::FileList& files, TorrentFile::BlockList& blocks,
                 uint64_t& bytes_to_copy, bool by_contents) {
  TorrentFile target_index(target, u".fpt", stop);
  files.clear();
  blocks.clear();
  bytes_to_copy = 0;
  bool compared = false;
  if (!target.empty() && source.ReadEntries(files, blocks)) {
    // An id of 0 never counts as a match, so two indexes that both report 0 are not taken for the
    // same game.
    uint64_t source_id = source.index->GetGameId();
    bool same_game = target_index.index != nullptr && target_index.error == 0 &&
                     HasGameIndex(target) && source_id != 0 &&
                     source_id == target_index.index->GetGameId();
    // An index set aside by a sync that never finished: the target's files may hold
    // anything between the two versions, whatever their sizes and times say.
    bool interrupted = !same_game && platform::GetFileAttributes(SetAsideIndexPath(target)) !=
                                         INVALID_FILE_ATTRIBUTES;
    // The order matters: a request to compare contents wins even over a matching index, and size
    // and time are relied on only when no index was set aside.
    if (by_contents)
      compared = CompareWithFolderContents(source, target, files, blocks, bytes_to_copy);
    else if (same_game)
      compared = CompareWithIndex(source, target_index, files, blocks, bytes_to_copy);
    else if (interrupted)
      compared = CompareWithFolderContents(source, target, files, blocks, bytes_to_copy);
    else
      compared = source.CompareWithFolder(target, files, blocks, bytes_to_copy);
    // Merged only now, because CompareWithFolderContents checks each block against its own digest.
    if (compared) MergeBlockRuns(files, blocks);
  }
  if (!compared && source.error != 0) {
    throw TaskError(
        fmt::format(u"对比索引文件:({:d}){}", source.error, ErrorText(source.error)));
  }
}

SyncPlan PlanSync(const std::u16string& source_path, const std::u16string& target_path) {
  SyncPlan plan;
  // An exception after this point ends up in `plan.error`, and the plan keeps whatever was
  // gathered before it, so read the error first.
  try {
    TorrentFile source(source_path, u".tor", nullptr);
    if (source.index == nullptr || source.error != 0 || !HasGameIndex(source_path)) {
      plan.error = fmt::format(u"打开索引文件:({:d}){}", source.error, ErrorText(source.error));
      return plan;
    }
    TorrentFile::FileList files;
    TorrentFile::BlockList blocks;
    CompareGame(source, target_path, nullptr, files, blocks, plan.bytes_to_copy);
    std::unordered_set<std::u16string> listed;
    for (const auto& f : files) {
      // Unchanged files are listed too, before the skip below; otherwise the walk would report
      // them as deletions.
      listed.insert(IndexPathKey(f->path));
      if (!f->changed) continue;
      SyncPlan::Write w{f->path, 0};
      // With blocks of 32768, 32768 and 100 bytes, of which the first and last changed, the write
      // counts 32868 bytes.
      for (uint64_t i = 0; i < f->block_count; ++i) {
        const auto& b = blocks.at(f->first_block + i);
        if (b->changed) w.bytes += b->size;
      }
      plan.writes.push_back(std::move(w));
    }
    uint64_t folder_count = source.index->GetFolderCount();
    std::vector<const char16_t*> folders(folder_count, nullptr);
    if (folder_count) source.index->GetFolders(folders.data());
    for (const char16_t* f : folders)
      if (f) listed.insert(IndexPathKey(f));
    // Walk the target as the library's pruning would: never into the index folder.
    std::function<void(const std::u16string&)> walk = [&](const std::u16string& relative) {
      std::vector<platform::DirEntry> entries;
      std::u16string folder =
          relative.empty() ? target_path : platform::PathJoin(target_path, relative);
      // A folder that cannot be listed adds no deletions and does not fail the plan.
      if (platform::ListDirectory(folder, entries) != 0) return;
      for (const auto& e : entries) {
        std::u16string child = relative.empty() ? e.name : platform::PathJoin(relative, e.name);
        // Skipped at the top level only; a folder of that name deeper down is treated like any
        // other.
        if (relative.empty() && e.name == kIndexFolderName) continue;
        std::string host = platform::HostPath(platform::PathJoin(target_path, child));
        bool link = platform::IsSymbolicLink(host);
        // An unlisted folder becomes one deletion with a trailing backslash and is not entered, so
        // its contents are not named one by one.
        if (!listed.count(IndexPathKey(child))) {
          plan.deletions.push_back(child + ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !link
                                                ? u"\\"
                                                : u""));
          continue;
        }
        // Links are not followed, so the walk cannot leave the target or go round in a loop
        // through one.
        if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) walk(child);
      }
    };
    walk(u"");
  } catch (const TaskException& e) {
    plan.error = e.message.empty() ? u"取消同步" : e.message;
  } catch (const std::exception& e) {
    plan.error = platform::FromUtf8(e.what());
  }
  return plan;
}

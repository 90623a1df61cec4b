// plexor-cli index verify: a game folder against its index, by the engine's own checks.
// The folder is reached through the platform layer (a drive letter of its own) and read
// through the index model, so it is judged as the sync judges a target, and a fault
// injected at the platform's system-call seam reaches it too.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/index_tools.h"
#include "cli/terminal.h"
#include "index/file_check.h"
#include "index/index_folder.h"
#include "index/task_error.h"
#include "index/torrent_file.h"
#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zarquin/name_rule.h"

namespace cli {
namespace {

uint32_t ClampedSeconds(int64_t seconds) {
  return seconds < 0 ? 0 : seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

// Compares the folder with its index: folders, files (size, time, attributes, every block)
// and what lies in the folder unlisted.
class Verifier {
 public:
  Verifier(TorrentFile& index, std::u16string root)
      : index_(index), root_(std::move(root)), names_(platform::ProbeNameCase(root_)),
        progress_("校验") {}

  int Run() {
    TorrentFile::FileList files;
    BlockList blocks;
    std::vector<std::u16string> folders = index_.Folders();
    index_.ReadEntries(files, blocks);
    for (const std::u16string& f : folders) {
      listed_.insert(zarquin::NameKey(f, names_));
      platform::EntryInfo entry;
      platform::GetEntryInfo(platform::PathJoin(root_, f), entry);
      if (entry.type != platform::EntryType::kFolder) Differs("缺少文件夹", f, "");
    }
    total_ = index_.Index()->GetTotalBytes();
    for (const auto& file : files) CheckFile(*file, blocks);
    progress_.End();
    FindUnlisted(root_, u"");
    std::printf("校验完成: %zu 个文件, %zu 个文件夹, %" PRIu64 " 处不同\n", files.size(),
                folders.size(), differences_);
    return differences_ == 0 ? kExitOk : kExitFailed;
  }

 private:
  void Differs(const char* what, std::u16string_view path, const std::string& detail) {
    ++differences_;
    progress_.End();
    std::printf("%s: %s%s%s\n", what, Shown(std::u16string(path)).c_str(), detail.empty() ? "" : "  ",
                detail.c_str());
  }

  void CheckFile(const TorrentFile::FileInfo& file, const BlockList& blocks) {
    listed_.insert(zarquin::NameKey(file.path, names_));
    std::u16string path = platform::PathJoin(root_, file.path);
    platform::EntryInfo entry;
    if (WinError code = platform::GetEntryInfo(path, entry); code != 0) {
      Differs("无法读取", file.path, CodeText(code));
      done_ += file.size;
      return;
    }
    if (entry.type == platform::EntryType::kNone) {
      Differs("缺少文件", file.path, "");
      done_ += file.size;
      return;
    }
    if (file.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (entry.type != platform::EntryType::kFolder) Differs("不是文件夹", file.path, "");
      return;
    }
    // A link where a file belongs is not the file, whatever it points to.
    if (entry.type != platform::EntryType::kFile) {
      Differs("不是文件", file.path, "");
      done_ += file.size;
      return;
    }
    // The time must be the index's to the second, as a sync leaves it.
    uint32_t attributes = 0;
    unsigned differences = FileDifferences(path, entry, file, 0, &attributes);
    if (differences & kSizeDiffers)
      Differs("大小不同", file.path,
              "索引 " + std::to_string(file.size) + ", 磁盘 " + std::to_string(entry.size));
    if (differences & kTimeDiffers)
      Differs("时间不同", file.path,
              "索引 " + std::to_string(file.write_time) + ", 磁盘 " +
                  std::to_string(ClampedSeconds(entry.write_seconds)));
    if (differences & (kAttributesDiffer | kAttributesUnreadable)) {
      char detail[64];
      std::snprintf(detail, sizeof detail, "索引 0x%x, 磁盘 0x%x", file.attributes, attributes);
      Differs("属性不同", file.path, detail);
    }
    CheckBlocks(path, file, blocks);
  }

  // Reads the file once and checks each block against its digest; a failed read is a
  // difference of its own, never a block found right.
  void CheckBlocks(const std::u16string& path, const TorrentFile::FileInfo& file,
                   const BlockList& blocks) {
    FileBlockCheck check;
    if (WinError code = check.Open(path); code != 0) {
      Differs("无法读取", file.path, CodeText(code));
      done_ += file.size;
      return;
    }
    uint64_t bad = 0, left = file.size;
    for (uint64_t i = 0; i < file.block_count; ++i) {
      bool same = false;
      if (WinError code = check.Check(file, blocks, i, same); code != 0) {
        Differs("无法读取", file.path, CodeText(code));
        break;
      }
      if (!same && ++bad <= 10) Differs("块不同", file.path, "块 " + std::to_string(i));
      uint32_t size = blocks.Size(file.first_block + i);
      done_ += size;
      left -= std::min<uint64_t>(left, size);
      progress_.Update(done_, total_);
    }
    done_ += left;
    if (bad > 10) Differs("块不同", file.path, "共 " + std::to_string(bad) + " 块");
  }

  // Files and folders in the game folder that the index does not list.
  void FindUnlisted(const std::u16string& dir, const std::u16string& relative) {
    std::vector<platform::DirEntry> entries;
    if (platform::ListDirectory(dir, entries) != 0) return;
    for (const platform::DirEntry& entry : entries) {
      const std::u16string& name = entry.name;
      if (relative.empty() && name == kIndexFolderName) continue;
      std::u16string child = relative.empty() ? name : relative + u"\\" + name;
      // Keyed by the folder's name rule, as the sync's pruning keys them; a name holding
      // '\\' is never an index path's element.
      if (name.find(u'\\') != std::u16string::npos ||
          listed_.count(zarquin::NameKey(child, names_)) == 0) {
        Differs("未列出", child, "");
        continue;
      }
      std::u16string path = platform::PathJoin(dir, name);
      platform::EntryInfo info;
      if (platform::GetEntryInfo(path, info) == 0 && info.type == platform::EntryType::kFolder)
        FindUnlisted(path, child);
    }
  }

  TorrentFile& index_;
  std::u16string root_;              // the game folder's engine path
  zarquin::NameCase names_;          // the folder's name rule
  ProgressLine progress_;
  std::set<std::u16string> listed_;  // NameKey of every index path
  uint64_t differences_ = 0, done_ = 0, total_ = 0;
};

}  // namespace

int VerifyFolder(const std::string& folder, bool tor) {
  std::string path = IndexFile(folder, tor ? ".tor" : ".fpt");
  std::u16string root = platform::MapHostFolder(folder);
  if (root.empty()) {
    std::fprintf(stderr, "%s: 没有空闲的盘符可用于该文件夹\n", ShownHost(folder).c_str());
    return kExitFailed;
  }
  TorrentFile index(root, tor ? u".tor" : u".fpt");
  uint32_t code = index.Error();
  if (code == 0) code = index.Index()->Verify();
  if (code != 0) {
    SayIndexUnusable(path, code);
    return kExitFailed;
  }
  try {
    return Verifier(index, root).Run();
  } catch (const TaskException& e) {
    std::fprintf(stderr, "%s: %s\n", ShownHost(path).c_str(), Shown(e.message).c_str());
    return kExitFailed;
  }
}

}  // namespace cli

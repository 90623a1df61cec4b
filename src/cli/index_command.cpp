// plexor-cli index: create, show and verify the index of a game folder (a host path) through
// the index library.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "index/index_library.h"
#include "platform/entries.h"
#include "platform/errors.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "zarquin/host_text.h"
#include "zarquin/name_rule.h"
#include "zarquin/zarquin.h"

namespace cli {
namespace {

constexpr char kIndexName[] = "7a3f09c1e5d84b26a0f3c7e9128d5b64";
constexpr uint64_t kProgressFloor = 64ull << 20;  // folders below this draw no progress line

std::string IndexFile(const std::string& folder, const char* extension) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kIndexName + "/" + kIndexName + extension;
}

// "(1392)文件或目录损坏且无法读取。" without the trailing line break.
std::string CodeText(uint32_t code) {
  std::string text = Utf8(ErrorText(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "(" + std::to_string(code) + ")" + text;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string HostPathOf(const std::string& folder, const char16_t* relative) {
  std::u16string p = relative;
  for (char16_t& c : p)
    if (c == u'\\') c = u'/';
  return folder + "/" + zarquin::Utf16ToHost(p);
}

std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The progress line: percent, bytes and speed, redrawn at most five times a second on a
// terminal, for folders of at least 64 MiB.
class ProgressLine {
 public:
  explicit ProgressLine(const char* label) : label_(label), tty_(IsTerminal(stderr)) {}
  void Update(uint64_t done, uint64_t total) {
    if (!tty_ || total < kProgressFloor) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && done < total && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    drawn_ = true;
    double seconds = std::chrono::duration<double>(now - start_).count();
    unsigned percent = static_cast<unsigned>(total == 0 ? 100 : done * 100 / total);
    std::fprintf(stderr, "\r%s %s %s/%s MiB %.0f MiB/s ", label_, ProgressBar(percent).c_str(),
                 Mib(done).c_str(), Mib(total).c_str(),
                 seconds > 0 ? static_cast<double>(done) / (1 << 20) / seconds : 0.0);
    std::fflush(stderr);
  }
  void End() {
    if (drawn_) std::fprintf(stderr, "\n");
    drawn_ = false;
  }

 private:
  const char* label_;
  bool tty_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
};

// Holds one library reference and at most one opened index.
class Library {
 public:
  Library() : rc_(LoadIndexLibrary()) {
    if (rc_ == 0) entry_ = IndexLibrary();
    else
      std::fprintf(stderr, "plexor-cli index: 加载 zarquin64.so 失败: %s\n",
                   ShownHost(IndexLibraryLoadError()).c_str());
  }
  ~Library() {
    if (index_ != nullptr) entry_.close_torrent(index_);
    ReleaseIndexLibrary();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool loaded() const { return rc_ == 0; }
  const IndexLibraryEntryPoints& entry() const { return entry_; }

  // Opens and fully checks the index file; prints why not and returns null on failure.
  zarquin::TorrentIndex* Open(const std::string& path) {
    uint32_t rc = entry_.open_torrent(zarquin::HostToUtf16(path).c_str(), &index_);
    if (rc == 0) {
      rc = index_->Verify();
      if (rc != 0) {
        entry_.close_torrent(index_);
        index_ = nullptr;
      }
    }
    if (rc != 0) {
      std::fprintf(stderr, "%s: %s%s\n", ShownHost(path).c_str(),
                   rc == 1392 || rc == 13 ? "索引文件已损坏或格式不符 " : "打开索引文件失败 ",
                   CodeText(rc).c_str());
      return nullptr;
    }
    return index_;
  }

 private:
  WinError rc_;
  IndexLibraryEntryPoints entry_;
  zarquin::TorrentIndex* index_ = nullptr;
};

void PrintSummary(zarquin::TorrentIndex* index, const std::string& path) {
  uint8_t stamp[16] = {};
  index->GetStamp(stamp);
  std::vector<std::vector<std::u16string>> rows;
  auto row = [&rows](const char16_t* label, const std::string& value) {
    rows.push_back({label, zarquin::HostToUtf16(value)});
  };
  rows.push_back({u"索引文件", zarquin::HostToUtf16(path)});
  row(u"游戏编号", std::to_string(index->GetGameId()));
  row(u"标记", Hex(stamp, 16));
  row(u"格式版本", std::to_string(index->GetFormatVersion()));
  row(u"文件夹", std::to_string(index->GetFolderCount()));
  row(u"文件", std::to_string(index->GetFileCount()));
  row(u"块", std::to_string(index->GetTotalBlocks()) + " (内联 " +
                 std::to_string(index->GetInlineBlockCount()) + ")");
  row(u"字节", std::to_string(index->GetTotalBytes()) + " (" + Mib(index->GetTotalBytes()) +
                   " MiB)");
  row(u"索引大小", std::to_string(index->GetFileBytes()));
  PrintTable(stdout, rows);
}

// Splits "FOLDER [--tor]" or "FOLDER --game-id N"; false on a usage error.
struct Args {
  std::string folder;
  bool tor = false;
  bool has_id = false;
  uint64_t game_id = 0;
};

bool ParseArgs(const std::vector<std::string>& args, bool create, Args& out, std::string& error) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (create && (a == "--game-id" || a.rfind("--game-id=", 0) == 0)) {
      std::string value;
      if (a == "--game-id") {
        if (i + 1 >= args.size()) {
          error = "--game-id needs a value";
          return false;
        }
        value = args[++i];
      } else {
        value = a.substr(10);
      }
      char* end = nullptr;
      errno = 0;
      unsigned long long id = std::strtoull(value.c_str(), &end, 10);
      // A game entry carries a 32-bit id: a larger one would name another game or none.
      if (value.empty() || value[0] == '-' || *end != 0 || errno != 0 || id == 0 ||
          id > UINT32_MAX) {
        error = "--game-id must be a whole number from 1 to 4294967295, not '" + value + "'";
        return false;
      }
      out.game_id = id;
      out.has_id = true;
    } else if (!create && a == "--tor") {
      out.tor = true;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (out.folder.empty()) {
      out.folder = a;
    } else {
      error = "one folder only";
      return false;
    }
  }
  if (out.folder.empty()) error = "missing FOLDER";
  else if (create && !out.has_id) error = "missing --game-id N";
  return error.empty();
}

uint32_t CreateProgress(void* context, uint64_t done, uint64_t total) {
  static_cast<ProgressLine*>(context)->Update(done, total);
  return 0;
}

int Create(const Args& args) {
  Library library;
  if (!library.loaded()) return kExitFailed;
  ProgressLine progress("创建索引");
  char16_t at_fault[4096] = {};
  ZqCreateOptions options{sizeof(ZqCreateOptions), ~0u, CreateProgress, &progress, at_fault,
                          4096, 0};
  uint32_t rc = library.entry().create_torrent_ex(zarquin::HostToUtf16(args.folder).c_str(),
                                                  args.game_id, &options);
  progress.End();
  if (rc != 0) {
    std::fprintf(stderr, "%s: 创建索引失败 %s%s%s\n", ShownHost(args.folder).c_str(),
                 CodeText(rc).c_str(), at_fault[0] != 0 ? ": " : "", Shown(at_fault).c_str());
    return kExitFailed;
  }
  std::string fpt = IndexFile(args.folder, ".fpt");
  zarquin::TorrentIndex* index = library.Open(fpt);
  if (index == nullptr) return kExitFailed;
  PrintSummary(index, fpt);
  return kExitOk;
}

int Show(const Args& args) {
  Library library;
  if (!library.loaded()) return kExitFailed;
  std::string path = IndexFile(args.folder, args.tor ? ".tor" : ".fpt");
  zarquin::TorrentIndex* index = library.Open(path);
  if (index == nullptr) return kExitFailed;
  PrintSummary(index, path);
  return kExitOk;
}

// Compares the folder with its index: folders, files (size, time, attributes, every block)
// and what lies in the folder unlisted.
class Verifier {
 public:
  Verifier(zarquin::TorrentIndex* index, std::string folder)
      : index_(index),
        folder_(std::move(folder)),
        names_(platform::ProbeHostNameCase(folder_)),
        progress_("校验") {}

  int Run() {
    std::vector<const char16_t*> folders(index_->GetFolderCount(), nullptr);
    index_->GetFolders(folders.data());
    for (const char16_t* f : folders) {
      listed_.insert(zarquin::NameKey(f, names_));
      uint32_t attributes = platform::GetHostAttributes(HostPathOf(folder_, f));
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        Differs("缺少文件夹", zarquin::Utf16ToHost(f), "");
    }
    total_ = index_->GetTotalBytes();
    for (uint64_t i = 0; i < index_->GetFileCount(); ++i) CheckFile(index_->GetEntry(i));
    progress_.End();
    FindUnlisted(folder_, "");
    std::printf("校验完成: %" PRIu64 " 个文件, %" PRIu64 " 个文件夹, %" PRIu64 " 处不同\n",
                index_->GetFileCount(), index_->GetFolderCount(), differences_);
    return differences_ == 0 ? kExitOk : kExitFailed;
  }

 private:
  void Differs(const char* what, const std::string& path, const std::string& detail) {
    ++differences_;
    progress_.End();
    std::printf("%s: %s%s%s\n", what, ShownHost(path).c_str(), detail.empty() ? "" : "  ",
                detail.c_str());
  }

  void CheckFile(zarquin::TorrentIndexEntry* e) {
    char16_t buffer[zarquin::kMaxPath] = {};
    const char16_t* relative = e->GetPath(buffer);
    std::string shown = zarquin::Utf16ToHost(relative);
    listed_.insert(zarquin::NameKey(relative, names_));
    std::string host = HostPathOf(folder_, relative);
    uint64_t size = e->GetSize();
    platform::EntryInfo info;
    // A link where a file belongs is not the file, whatever it points to.
    if (platform::GetHostEntryInfo(host, info) != 0 || info.type == platform::EntryType::kNone) {
      Differs("缺少文件", shown, "");
      done_ += size;
      return;
    }
    uint32_t attributes = platform::GetHostAttributes(host);
    if (e->GetAttributes() & 0x10) {
      if (info.type != platform::EntryType::kFolder) Differs("不是文件夹", shown, "");
      return;
    }
    if (info.type != platform::EntryType::kFile) {
      Differs("不是文件", shown, "");
      done_ += size;
      return;
    }
    uint64_t disk_size = info.size;
    int64_t seconds = info.write_seconds;
    uint32_t disk_time = seconds < 0 ? 0 : seconds > UINT32_MAX ? UINT32_MAX
                                                                 : static_cast<uint32_t>(seconds);
    if (disk_size != size)
      Differs("大小不同", shown, "索引 " + std::to_string(size) + ", 磁盘 " + std::to_string(disk_size));
    if (disk_time != e->GetWriteTime())
      Differs("时间不同", shown, "索引 " + std::to_string(e->GetWriteTime()) + ", 磁盘 " +
                                     std::to_string(disk_time));
    if (attributes != e->GetAttributes()) {
      char detail[64];
      std::snprintf(detail, sizeof detail, "索引 0x%x, 磁盘 0x%x", e->GetAttributes(), attributes);
      Differs("属性不同", shown, detail);
    }
    CheckBlocks(e, host, shown, std::min(size, disk_size));
  }

  // Reads the file once and checks each block against its digest or inline data.
  void CheckBlocks(zarquin::TorrentIndexEntry* e, const std::string& host, const std::string& shown,
                   uint64_t readable) {
    FileHandle file;
    if (!file.OpenHost(host, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN)) {
      Differs("无法读取", shown, CodeText(file.last_error));
      done_ += e->GetSize();
      return;
    }
    std::vector<uint8_t> chunk(1 << 20), inline_data(zarquin::kBlockSize);
    uint64_t offset = 0, chunk_start = 0, chunk_length = 0, bad = 0;
    for (uint64_t i = 0; i < e->GetBlockCount(); ++i) {
      uint64_t reserved = 0;
      zarquin::TorrentIndexBlock* b = index_->GetBlock(e, i, &reserved);
      uint32_t size = b->GetSize();
      bool same = false;
      if (offset + size <= readable) {
        if (offset + size > chunk_start + chunk_length) {
          chunk_start = offset;
          chunk_length = std::min<uint64_t>(chunk.size(), readable - offset);
          Overlapped at;
          at.offset = offset;
          uint32_t n = 0;
          if (!file.Read(chunk.data(), static_cast<uint32_t>(chunk_length), &n, &at) ||
              n != chunk_length)
            chunk_length = 0;
        }
        if (offset + size <= chunk_start + chunk_length) {
          const uint8_t* data = chunk.data() + (offset - chunk_start);
          uint8_t digest[16] = {}, actual[16];
          if (b->GetDigest(digest)) {
            Md5Buffer(data, size, actual);
            same = std::memcmp(digest, actual, 16) == 0;
          } else {
            uint32_t n = b->GetData(inline_data.data());
            same = n == size && std::memcmp(inline_data.data(), data, size) == 0;
          }
        }
      }
      if (!same && ++bad <= 10) Differs("块不同", shown, "块 " + std::to_string(i));
      offset += size;
      done_ += size;
      progress_.Update(done_, total_);
    }
    if (bad > 10) Differs("块不同", shown, "共 " + std::to_string(bad) + " 块");
  }

  // Files and folders in the game folder that the index does not list.
  void FindUnlisted(const std::string& dir, const std::string& relative) {
    std::vector<platform::DirEntry> entries;
    if (platform::ListHostDirectory(dir, entries) != 0) return;
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : entries) {
      std::string name = platform::ToUtf8(entry.name);
      if (!(relative.empty() && name == kIndexName)) names.push_back(name);
    }
    for (const std::string& name : names) {
      std::string child = relative.empty() ? name : relative + "\\" + name;
      std::string host = dir + "/" + name;
      // Keyed by the folder's name rule, as the sync's pruning keys them; a name holding
      // '\\' is never an index path's element.
      if (name.find('\\') != std::string::npos ||
          listed_.count(zarquin::NameKey(zarquin::HostToUtf16(child), names_)) == 0) {
        Differs("未列出", child, "");
        continue;
      }
      platform::EntryInfo info;
      if (platform::GetHostEntryInfo(host, info) == 0 && info.type == platform::EntryType::kFolder)
        FindUnlisted(host, child);
    }
  }

  zarquin::TorrentIndex* index_;
  std::string folder_;
  zarquin::NameCase names_;          // the folder's name rule
  ProgressLine progress_;
  std::set<std::u16string> listed_;  // NameKey of every index path
  uint64_t differences_ = 0, done_ = 0, total_ = 0;
};

int Verify(const Args& args) {
  Library library;
  if (!library.loaded()) return kExitFailed;
  std::string path = IndexFile(args.folder, args.tor ? ".tor" : ".fpt");
  zarquin::TorrentIndex* index = library.Open(path);
  if (index == nullptr) return kExitFailed;
  std::string folder = args.folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return Verifier(index, folder).Run();
}

int RunIndex(const std::vector<std::string>& args) {
  std::string sub = args.empty() ? "" : args[0];
  if (sub != "create" && sub != "show" && sub != "verify") {
    std::fprintf(stderr, "plexor-cli index: expected create, show or verify\n");
    return kExitUsage;
  }
  Args parsed;
  std::string error;
  if (!ParseArgs(args, sub == "create", parsed, error)) {
    std::fprintf(stderr, "plexor-cli index %s: %s\n", sub.c_str(), ShownHost(error).c_str());
    return kExitUsage;
  }
  if (sub == "create") return Create(parsed);
  if (sub == "show") return Show(parsed);
  return Verify(parsed);
}

const bool registered = RegisterCommand(
    {"index",
     "  index create FOLDER --game-id N          write FOLDER's .tor and .fpt\n"
     "  index show FOLDER [--tor]                check the index; id, stamp, counts\n"
     "  index verify FOLDER [--tor]              check the files on disk against the index",
     RunIndex});

}  // namespace
}  // namespace cli

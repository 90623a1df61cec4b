#include "reliability_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "index/index_library.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_compare.h"
#include "zarquin/host_text.h"

namespace fs = std::filesystem;

namespace reliability {
namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string ContentDigest(const std::string& content) {
  uint8_t digest[16] = {};
  if (content.empty()) return "empty";
  Md5Buffer(content.data(), static_cast<uint32_t>(content.size()), digest);
  return Hex(digest, 16);
}

std::string Xattr(const std::string& path) {
  char buf[64] = {};
  ssize_t n = ::lgetxattr(path.c_str(), "user.plexor.attributes", buf, sizeof buf);
  return n > 0 ? Hex(reinterpret_cast<uint8_t*>(buf), static_cast<size_t>(n)) : "-";
}

void Walk(const std::string& root, const std::string& rel,
          const std::vector<std::string>& left_out, Snapshot& out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : names) {
    std::string child_rel = rel.empty() ? name : rel + "/" + name;
    std::string child = root + "/" + child_rel;
    bool skip = false;
    for (const auto& l : left_out)
      if (child == l || child.rfind(l + "/", 0) == 0) skip = true;
    if (skip) continue;
    struct stat st{};
    if (::lstat(child.c_str(), &st) != 0) continue;
    std::ostringstream sig;
    sig << std::oct << (st.st_mode & 07777) << std::dec << ' ' << Xattr(child) << ' ';
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(child.c_str(), target, sizeof target);
      sig << "link " << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      sig << "dir";
    } else {
      sig << "file " << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' '
          << ContentDigest(testing_support::ReadFile(child));
    }
    out[child_rel] = sig.str();
    if (S_ISDIR(st.st_mode)) Walk(root, child_rel, left_out, out);
  }
}

// An opened index, closed at the end.
class OpenIndex {
 public:
  explicit OpenIndex(const std::string& file) {
    api_ = IndexLibrary();
    if (api_.open_torrent == nullptr) return;
    std::u16string path = zarquin::HostToUtf16(file);
    if (api_.open_torrent(path.c_str(), &index) != 0) index = nullptr;
  }
  ~OpenIndex() {
    if (index != nullptr) api_.close_torrent(index);
  }
  zarquin::TorrentIndex* index = nullptr;

 private:
  testing_support::LibraryRef ref_;
  IndexLibraryEntryPoints api_;
};

std::string IndexFile(const std::string& folder, const std::string& ext) {
  return folder + "/" + testing_support::kIndexFolder + "/" + testing_support::kIndexFolder +
         "." + ext;
}

}  // namespace

Snapshot TakeSnapshot(const std::string& root, const std::vector<std::string>& left_out) {
  Snapshot out;
  Walk(root, "", left_out, out);
  return out;
}

std::string SnapshotDiff(const Snapshot& before, const Snapshot& after) {
  std::string diff;
  for (const auto& [path, sig] : before) {
    auto it = after.find(path);
    if (it == after.end()) diff += "removed: " + path + "\n";
    else if (it->second != sig) diff += "changed: " + path + " (" + sig + " -> " + it->second + ")\n";
  }
  for (const auto& [path, sig] : after)
    if (!before.count(path)) diff += "added: " + path + "\n";
  return diff;
}

::testing::AssertionResult MatchesItsIndex(const std::string& folder, uint64_t game_id) {
  OpenIndex open(IndexFile(folder, "fpt"));
  zarquin::TorrentIndex* index = open.index;
  if (index == nullptr) return ::testing::AssertionFailure() << folder << ": the .fpt does not open";
  if (index->GetGameId() != game_id)
    return ::testing::AssertionFailure() << folder << ": game id " << index->GetGameId();
  if (uint32_t v = index->Verify(); v != 0)
    return ::testing::AssertionFailure() << folder << ": the index fails its own check (" << v << ")";
  std::string problems;
  std::set<std::string> listed;
  uint64_t folders = index->GetFolderCount();
  std::vector<const char16_t*> names(folders, nullptr);
  if (folders) index->GetFolders(names.data());
  for (const char16_t* f : names) {
    std::string rel = zarquin::Utf16ToHost(f ? f : u"");
    for (auto& c : rel) if (c == '\\') c = '/';
    listed.insert(rel);
    struct stat st{};
    if (::lstat((folder + "/" + rel).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      problems += rel + ": listed folder missing\n";
  }
  std::vector<char16_t> buffer(zarquin::kMaxPath, 0);
  std::vector<uint8_t> data(zarquin::kBlockSize);
  for (uint64_t n = 0; n < index->GetFileCount(); ++n) {
    zarquin::TorrentIndexEntry* e = index->GetEntry(n);
    if (e == nullptr) return ::testing::AssertionFailure() << "entry " << n << " unreadable";
    std::string rel = zarquin::Utf16ToHost(e->GetPath(buffer.data()));
    for (auto& c : rel) if (c == '\\') c = '/';
    listed.insert(rel);
    std::string path = folder + "/" + rel;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      problems += rel + ": missing or not a regular file\n";
      continue;
    }
    if (static_cast<uint64_t>(st.st_size) != e->GetSize()) {
      problems += rel + ": size " + std::to_string(st.st_size) + ", index " + std::to_string(e->GetSize()) + "\n";
      continue;
    }
    if (static_cast<uint32_t>(st.st_mtim.tv_sec) != e->GetWriteTime())
      problems += rel + ": time " + std::to_string(st.st_mtim.tv_sec) + ", index " +
                  std::to_string(e->GetWriteTime()) + "\n";
    if (testing_support::ComparedAttributes(platform::GetHostAttributes(path)) !=
        testing_support::ComparedAttributes(e->GetAttributes()))
      problems += rel + ": attributes differ from the index\n";
    std::string content = testing_support::ReadFile(path);
    uint64_t offset = 0;
    for (uint64_t b = 0; b < e->GetBlockCount(); ++b) {
      uint64_t reserved = 0;
      zarquin::TorrentIndexBlock* blk = index->GetBlock(e, b, &reserved);
      if (blk == nullptr || offset + blk->GetSize() > content.size()) {
        problems += rel + ": block " + std::to_string(b) + " unreadable\n";
        break;
      }
      uint32_t size = blk->GetSize();
      uint8_t want[16] = {}, got[16] = {};
      Md5Buffer(content.data() + offset, size, got);
      if (blk->GetDigest(want)) {
        if (std::memcmp(want, got, 16) != 0) problems += rel + ": block " + std::to_string(b) + " differs\n";
      } else {
        std::fill(data.begin(), data.end(), 0);
        uint32_t n_data = blk->GetData(data.data());
        if (n_data != size || std::memcmp(data.data(), content.data() + offset, size) != 0)
          problems += rel + ": inline block " + std::to_string(b) + " differs\n";
      }
      offset += size;
    }
    if (offset != content.size()) problems += rel + ": blocks do not cover the file\n";
  }
  for (const auto& [rel, st] : testing_support::ListGame(folder))
    if (!listed.count(rel)) problems += rel + ": on disk but not in the index\n";
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << folder << ":\n" << problems;
}

std::string IndexStamp(const std::string& folder, const std::string& ext) {
  OpenIndex open(IndexFile(folder, ext));
  if (open.index == nullptr) return "";
  uint8_t stamp[16] = {};
  open.index->GetStamp(stamp);
  return Hex(stamp, 16);
}

std::string CliPath() {
  std::string path = ProgramFolder() + "plexor-cli";
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

int RunCli(const std::vector<std::string>& args, std::string* output) {
  std::string cli = CliPath();
  if (cli.empty()) return -1;
  std::string command = cli;
  for (const std::string& arg : args) {
    command += " '";
    for (char c : arg) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buf{};
  std::string text;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int CliVerify(const std::string& folder, std::string* output) {
  return RunCli({"index", "verify", folder}, output);
}

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

int DescriptorCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own descriptor
}

}  // namespace reliability

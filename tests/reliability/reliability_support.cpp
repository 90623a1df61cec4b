/*
 * Judges the state of a folder tree by reading the disk again, without asking the sync task what
 * it did. One path walks a tree into a map from relative path to signature, and two such maps,
 * taken before and after a sync, are compared to show whether anything outside the game changed.
 * The other opens a game's index and checks folders, files and blocks against the disk, then
 * checks the disk back against the list. Helpers at the end run the command-line program and shell
 * commands. Nothing is kept between calls: each check opens and closes the index for itself.
 */
#include "reliability_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "index/index_library.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/game_fixture.h"
#include "support/host_facts.h"
#include "support/temp_dir.h"
#include "support/tree_compare.h"
#include "zarquin/host_text.h"

namespace fs = std::filesystem;

namespace reliability {
namespace {

// Two lowercase digits per byte, high half first: 0x3f gives "3f", so 16 bytes give 32 characters.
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
  // Empty content gets a word of its own, which no 32-digit digest can equal, and the hash is
  // never called with a zero length.
  if (content.empty()) return "empty";
  Md5Buffer(content.data(), static_cast<uint32_t>(content.size()), digest);
  return Hex(digest, 16);
}

// Adds a signature for each entry below `root`/`rel`, calling itself for real folders only. A link
// is recorded by its target text and not entered, so a link loop cannot make the walk endless.
void Walk(const std::string& root, const std::string& rel,
          const std::vector<std::string>& left_out, Snapshot& out) {
  using Kind = testing_support::TreeEntry::Kind;
  std::error_code ec;
  fs::directory_iterator it(testing_support::U8Path(rel.empty() ? root : root + "/" + rel), ec);
  std::vector<std::string> names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(testing_support::U8String(it->path().filename()));
  for (const auto& name : names) {
    std::string child_rel = rel.empty() ? name : rel + "/" + name;
    std::string child = root + "/" + child_rel;
    bool skip = false;
    // Leaves out a path and all below it. The added slash keeps neighbours in: "/r/t/G" drops
    // "/r/t/G/a.bin" but not "/r/t/G2". Entries are compared as text, so they must begin with
    // `root` spelled the same way.
    for (const auto& l : left_out)
      if (child == l || child.rfind(l + "/", 0) == 0) skip = true;
    if (skip) continue;
    fs::path path = testing_support::U8Path(child);
    testing_support::TreeEntry entry = testing_support::LookAt(path);
    std::ostringstream sig;
    sig << testing_support::HostNotes(child) << ' ';
    if (entry.kind == Kind::kLink) {
      sig << "link " << testing_support::U8String(fs::read_symlink(path, ec));
    } else if (entry.kind == Kind::kFolder) {
      sig << "dir";
    } else if (entry.kind == Kind::kFile) {
      // The write time to the clock's own precision (nanoseconds, or 100 ns on Windows).
      sig << "file " << entry.size << ' ' << fs::last_write_time(path, ec).time_since_epoch().count()
          << ' ' << ContentDigest(testing_support::ReadFile(child));
    } else {
      sig << "other";
    }
    out[child_rel] = sig.str();
    if (entry.kind == Kind::kFolder) Walk(root, child_rel, left_out, out);
  }
}

// An opened index, closed at the end.
class OpenIndex {
 public:
  // On any failure `index` stays null, which callers must test before use.
  explicit OpenIndex(const std::string& file) {
    api_ = IndexLibrary();
    if (api_.open_torrent == nullptr) return;
    std::u16string path = zarquin::HostToUtf16(file);
    if (api_.open_torrent(path.c_str(), &index) != 0) index = nullptr;
  }
  ~OpenIndex() {
    // Runs before the members are destroyed, so `ref_` is still held while the index closes.
    if (index != nullptr) api_.close_torrent(index);
  }
  zarquin::TorrentIndex* index = nullptr;

 private:
  testing_support::LibraryRef ref_;
  IndexLibraryEntryPoints api_;
};

// One name serves as both the folder and the file's stem; only the extension tells the index files
// apart.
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

// Returns one line per difference and an empty string for equal snapshots, which is what the tests
// compare with. The first loop finds removed and changed paths, the second those that are only in
// `after`.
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
  // Up to here a failure returns at once, since an index that fails its own check is no measure
  // for the files. Later mismatches are mostly gathered, so that one run reports them together.
  if (uint32_t v = index->Verify(); v != 0)
    return ::testing::AssertionFailure() << folder << ": the index fails its own check (" << v << ")";
  std::string problems;
  std::set<std::string> listed;
  uint64_t folders = index->GetFolderCount();
  std::vector<const char16_t*> names(folders, nullptr);
  // With no folders the vector is empty and its data() may be null, so the call is skipped.
  if (folders) index->GetFolders(names.data());
  for (const char16_t* f : names) {
    std::string rel = zarquin::Utf16ToHost(f ? f : u"");
    // Index paths use backslashes; "data\b.pak" becomes "data/b.pak" to match the disk listing
    // compared at the end.
    for (auto& c : rel) if (c == '\\') c = '/';
    listed.insert(rel);
    if (testing_support::LookAt(testing_support::U8Path(folder + "/" + rel)).kind !=
        testing_support::TreeEntry::Kind::kFolder)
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
    testing_support::TreeEntry entry = testing_support::LookAt(testing_support::U8Path(path));
    if (entry.kind != testing_support::TreeEntry::Kind::kFile) {
      problems += rel + ": missing or not a regular file\n";
      continue;
    }
    // With a wrong size the block offsets would mean little, so the contents are skipped. A wrong
    // time or wrong attributes do not stop the block check.
    if (entry.size != e->GetSize()) {
      problems += rel + ": size " + std::to_string(entry.size) + ", index " + std::to_string(e->GetSize()) + "\n";
      continue;
    }
    if (static_cast<uint32_t>(entry.write_seconds) != e->GetWriteTime())
      problems += rel + ": time " + std::to_string(entry.write_seconds) + ", index " +
                  std::to_string(e->GetWriteTime()) + "\n";
    if (testing_support::ComparedAttributes(platform::GetHostAttributes(path)) !=
        testing_support::ComparedAttributes(e->GetAttributes()))
      problems += rel + ": attributes differ from the index\n";
    std::string content = testing_support::ReadFile(path);
    // Running sum of block sizes. Blocks of 32768, 32768 and 4464 bytes end at 70000, which must
    // equal the file's length after the loop.
    uint64_t offset = 0;
    for (uint64_t b = 0; b < e->GetBlockCount(); ++b) {
      uint64_t reserved = 0;
      zarquin::TorrentIndexBlock* blk = index->GetBlock(e, b, &reserved);
      // Tested before hashing, so that a block reaching past the content is reported and not read.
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
        // A block without a digest carries its bytes in the index. The buffer is shared by all
        // blocks, so it is cleared to keep an earlier block's bytes from passing as this one's.
        std::fill(data.begin(), data.end(), 0);
        uint32_t n_data = blk->GetData(data.data());
        if (n_data != size || std::memcmp(data.data(), content.data() + offset, size) != 0)
          problems += rel + ": inline block " + std::to_string(b) + " differs\n";
      }
      offset += size;
    }
    if (offset != content.size()) problems += rel + ": blocks do not cover the file\n";
  }
  // The reverse direction: strays left on disk pass every check above and are caught only here.
  for (const auto& [rel, st] : testing_support::ListGame(folder))
    if (!listed.count(rel)) problems += rel + ": on disk but not in the index\n";
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << folder << ":\n" << problems;
}

std::string IndexStamp(const std::string& folder, const std::string& ext) {
  OpenIndex open(IndexFile(folder, ext));
  // An index that does not open gives "", which differs from any real stamp of 32 digits.
  if (open.index == nullptr) return "";
  uint8_t stamp[16] = {};
  open.index->GetStamp(stamp);
  return Hex(stamp, 16);
}

std::string CliPath() {
  std::string path = ProgramFolder() + testing_support::ProgramFile("plexor-cli");
  std::error_code ec;
  // The error code form returns false for a missing program instead of throwing.
  return fs::is_regular_file(testing_support::U8Path(path), ec) ? path : std::string();
}

// Returns -1 without touching `output` when the program is not there; the random test calls
// CliVerify once to learn this and then leaves its CLI checks out.
int RunCli(const std::vector<std::string>& args, std::string* output) {
  std::string cli = CliPath();
  if (cli.empty()) return -1;
  testing_support::ProcessResult r = testing_support::RunProgram(cli, args);
  if (output) *output = r.out + r.err;
  return r.exit_code;
}

int CliVerify(const std::string& folder, std::string* output) {
  return RunCli({"index", "verify", folder}, output);
}

#ifndef _WIN32
// Reads to the end of the output before pclose waits, so a command with much output cannot block
// on a full pipe. A shell ended by a signal gives -1, as does a pipe that cannot be opened.
int Shell(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[4096];
  std::string text;
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace reliability

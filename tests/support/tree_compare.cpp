/*
 * Compares two game folders as a finished sync should leave them. ListGame walks a tree into a map
 * of relative paths, with LookAt recording the kind, size and time of each entry. SameGame goes
 * through the source map to find what is missing or different, then through the target map to find
 * what is extra. It gathers every problem into one text, so a failing test shows them all at once.
 */
#include "support/tree_compare.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {
using Kind = TreeEntry::Kind;
}  // namespace

TreeEntry LookAt(const fs::path& path) {
  TreeEntry entry;
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  // An entry that cannot be examined keeps its default values, as does the kind of one that is
  // neither link, folder nor regular file.
  if (ec) return entry;
  if (fs::is_symlink(status)) {
    entry.kind = Kind::kLink;
  } else if (fs::is_directory(status)) {
    entry.kind = Kind::kFolder;
  } else if (fs::is_regular_file(status)) {
    entry.kind = Kind::kFile;
    entry.size = fs::file_size(path, ec);
    auto written = std::chrono::file_clock::to_sys(fs::last_write_time(path, ec));
    // Times are cut to whole seconds: 10.1 and 10.9 both become 10 and compare equal.
    entry.write_seconds =
        std::chrono::floor<std::chrono::seconds>(written).time_since_epoch().count();
  }
  return entry;
}

std::map<std::string, TreeEntry> ListGame(const std::string& folder) {
  std::map<std::string, TreeEntry> out;
  std::vector<std::string> pending{""};
  // Folders still to be read wait in a list in place of recursion; the empty path stands for the
  // top folder.
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(U8Path(rel.empty() ? folder : folder + "/" + rel), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = U8String(it->path().filename());
      // Only the index folder at the top is left out; a deeper folder of the same name is listed.
      if (rel.empty() && name == kIndexFolder) continue;
      std::string child_rel = rel.empty() ? name : rel + "/" + name;
      TreeEntry entry = LookAt(it->path());
      out[child_rel] = entry;
      // LookAt reports a link to a folder as a link, so it is listed but not entered, and a link
      // cycle cannot trap the walk.
      if (entry.kind == Kind::kFolder) pending.push_back(child_rel);
    }
  }
  return out;
}

uint32_t ComparedAttributes(uint32_t attributes) {
  if (attributes == 0x80) attributes = 0;
  // Bits outside the mask do not count as a difference: 0xA1 and 0x21 both reduce to 0x21.
  return attributes & 0x127;
}

::testing::AssertionResult SameGame(const std::string& source, const std::string& target) {
  auto src = ListGame(source), dst = ListGame(target);
  std::string problems;
  for (const auto& [rel, entry] : src) {
    if (entry.kind == Kind::kLink) continue;  // links of the source are not part of the game
    auto it = dst.find(rel);
    if (it == dst.end()) {
      problems += rel + ": missing on the target\n";
      continue;
    }
    const TreeEntry& other = it->second;
    // A link on the target is refused even where it leads to a matching file.
    if ((entry.kind == Kind::kFolder) != (other.kind == Kind::kFolder) ||
        other.kind == Kind::kLink) {
      problems += rel + ": not the same kind of entry\n";
      continue;
    }
    // For folders, presence and kind are enough; their times and attributes are not compared.
    if (entry.kind == Kind::kFolder) continue;
    // Contents are read only when the sizes agree. Time and attributes are checked in any case, so
    // one file can add several lines.
    if (entry.size != other.size)
      problems += rel + ": size " + std::to_string(entry.size) + " vs " +
                  std::to_string(other.size) + "\n";
    else if (ReadFile(source + "/" + rel) != ReadFile(target + "/" + rel))
      problems += rel + ": contents differ\n";
    if (entry.write_seconds != other.write_seconds)
      problems += rel + ": time " + std::to_string(entry.write_seconds) + " vs " +
                  std::to_string(other.write_seconds) + "\n";
    uint32_t a = platform::GetHostAttributes(source + "/" + rel);
    uint32_t b = platform::GetHostAttributes(target + "/" + rel);
    if (ComparedAttributes(a) != ComparedAttributes(b))
      problems += rel + ": attributes " + std::to_string(a) + " vs " + std::to_string(b) + "\n";
  }
  for (const auto& [rel, entry] : dst) {
    auto it = src.find(rel);
    // A link in the source does not account for a target entry of that name: the first loop
    // skipped it, and here the entry is reported as extra.
    if (it == src.end() || it->second.kind == Kind::kLink)
      problems += rel + ": extra on the target\n";
  }
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems;
}

}  // namespace testing_support

#include "support/tree_compare.h"

#include <dirent.h>

#include <vector>

#include "platform/files.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace testing_support {

std::map<std::string, struct stat> ListGame(const std::string& folder) {
  std::map<std::string, struct stat> out;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    std::string dir = rel.empty() ? folder : folder + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (rel.empty() && name == kIndexFolder) continue;
      std::string child_rel = rel.empty() ? name : rel + "/" + name;
      struct stat st{};
      if (::lstat((folder + "/" + child_rel).c_str(), &st) != 0) continue;
      out[child_rel] = st;
      if (S_ISDIR(st.st_mode)) pending.push_back(child_rel);
    }
    ::closedir(d);
  }
  return out;
}

uint32_t ComparedAttributes(uint32_t attributes) {
  if (attributes == 0x80) attributes = 0;
  return attributes & 0x127;
}

::testing::AssertionResult SameGame(const std::string& source, const std::string& target) {
  auto src = ListGame(source), dst = ListGame(target);
  std::string problems;
  for (const auto& [rel, st] : src) {
    if (S_ISLNK(st.st_mode)) continue;  // links of the source are not part of the game
    auto it = dst.find(rel);
    if (it == dst.end()) {
      problems += rel + ": missing on the target\n";
      continue;
    }
    const struct stat& ts = it->second;
    if (S_ISDIR(st.st_mode) != S_ISDIR(ts.st_mode) || S_ISLNK(ts.st_mode)) {
      problems += rel + ": not the same kind of entry\n";
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    if (st.st_size != ts.st_size)
      problems += rel + ": size " + std::to_string(st.st_size) + " vs " +
                  std::to_string(ts.st_size) + "\n";
    else if (ReadFile(source + "/" + rel) != ReadFile(target + "/" + rel))
      problems += rel + ": contents differ\n";
    if (st.st_mtim.tv_sec != ts.st_mtim.tv_sec)
      problems += rel + ": time " + std::to_string(st.st_mtim.tv_sec) + " vs " +
                  std::to_string(ts.st_mtim.tv_sec) + "\n";
    uint32_t a = platform::GetHostAttributes(source + "/" + rel);
    uint32_t b = platform::GetHostAttributes(target + "/" + rel);
    if (ComparedAttributes(a) != ComparedAttributes(b))
      problems += rel + ": attributes " + std::to_string(a) + " vs " + std::to_string(b) + "\n";
  }
  for (const auto& [rel, st] : dst) {
    auto it = src.find(rel);
    if (it == src.end() || S_ISLNK(it->second.st_mode)) problems += rel + ": extra on the target\n";
  }
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems;
}

}  // namespace testing_support

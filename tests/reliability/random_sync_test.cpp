// Randomised end to end: random game trees, random changes between syncs, syncs with and
// without the target's index, and after each sync an independent check of the target
// against the source and against its own index.
//
// PLEXOR_SEED picks the run's seed (default fixed), PLEXOR_RANDOM_ROUNDS the number of
// rounds (default 200; `make soak` runs many more). Every failure names the seed and the
// round to run again.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "reliability_support.h"
#include "support/game_drives.h"
#include "support/host_facts.h"
#include "support/tree_compare.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace reliability {
namespace {

constexpr int kRoundsPerGame = 10;


// One game's source tree and the random changes made to it.
class RandomGame {
 public:
  RandomGame(std::string folder, uint32_t seed) : folder_(std::move(folder)), rng_(seed) {}

  void Create() {
    fs::create_directories(U8Path(folder_));
    int folders = Pick(0, 4);
    for (int i = 0; i < folders; ++i) AddFolder();
    int files = Pick(3, 10);
    for (int i = 0; i < files; ++i) AddFile();
  }

  // One to four random changes; returns what was done, for the failure message.
  std::string Mutate() {
    std::string done;
    int n = Pick(1, 4);
    for (int i = 0; i < n; ++i) done += MutateOnce() + "; ";
    return done;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Sizes around the block, the small-file threshold and the 16-block run; mostly small.
  size_t Size() {
    static const size_t kEdges[] = {0, 1, 4095, 4096, 4097, 32767, 32768, 32769, 65535, 65536,
                                    65537, 98304, 131071, 16 * 32768, 16 * 32768 + 1};
    if (Pick(0, 2) == 0) return kEdges[Pick(0, std::size(kEdges) - 1)];
    return static_cast<size_t>(Pick(0, 200000));
  }

  std::string Name() {
    static const char* kNames[] = {"data", "存档", "关卡 一", "readme", "Game.exe", "音效",
                                   "a", "B", "patch-v2", "配置.ini", "x y", "长名字长名字",
                                   "șoim", "Άλφα", "ґанок", "ạnh", "ǆep"};
    return std::string(kNames[Pick(0, std::size(kNames) - 1)]) + "_" + std::to_string(counter_++);
  }

  // The name with every letter's case flipped: ASCII, and letters beyond Latin-1 whose
  // case a case-insensitive disk folds (Romanian, Greek, Ukrainian, Vietnamese, Latin
  // digraphs).
  static std::string FlipCase(const std::string& name) {
    static const std::pair<const char*, const char*> kPairs[] = {
        {"ș", "Ș"}, {"ά", "Ά"}, {"λ", "Λ"}, {"φ", "Φ"}, {"α", "Α"}, {"ґ", "Ґ"},
        {"а", "А"}, {"н", "Н"}, {"о", "О"}, {"к", "К"}, {"ạ", "Ạ"}, {"ǆ", "Ǆ"}};
    std::string out;
    for (size_t i = 0; i < name.size();) {
      bool swapped = false;
      for (const auto& [lower, upper] : kPairs) {
        for (const auto& [from, to] : {std::pair{lower, upper}, std::pair{upper, lower}}) {
          const size_t n = std::strlen(from);
          if (swapped || name.compare(i, n, from) != 0) continue;
          out += to;
          i += n;
          swapped = true;
        }
      }
      if (swapped) continue;
      const unsigned char c = static_cast<unsigned char>(name[i++]);
      out += static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
    }
    return out;
  }

  // Every change of contents gets a time no earlier change had, so that even the
  // size-and-time rule (a target without its index) must see it.
  int64_t FreshTime() { return 1500000000 + static_cast<int64_t>(counter_++) * 17; }

  std::vector<std::string> Entries(bool want_dirs) {
    std::vector<std::string> out;
    const fs::path root = U8Path(folder_);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      std::string rel = U8String(fs::relative(it->path(), root));
      if (rel.rfind(kIndexFolder, 0) == 0) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (it->is_directory() == want_dirs) out.push_back(rel);
    }
    return out;
  }

  std::string AnyFolder() {
    auto dirs = Entries(true);
    if (dirs.empty() || Pick(0, 2) == 0) return "";
    return dirs[Pick(0, static_cast<int>(dirs.size()) - 1)] + "/";
  }

  std::string AddFolder() {
    std::string rel = AnyFolder() + Name();
    fs::create_directories(U8Path(folder_ + "/" + rel));
    return "add folder " + rel;
  }

  std::string AddFile() {
    std::string rel = AnyFolder() + Name() + (Pick(0, 1) ? ".bin" : ".pak");
    WriteFile(folder_ + "/" + rel, RandomBytes(Size(), rng_()));
    SetMtime(folder_ + "/" + rel, FreshTime());
    if (Pick(0, 5) == 0) platform::SetHostAttributes(folder_ + "/" + rel, FILE_ATTRIBUTE_READONLY);
    return "add " + rel;
  }

  // Writes over a file whatever its read-only mark, which stays as it was.
  static void Rewrite(const std::string& path, const std::string& data) {
    uint32_t attrs = platform::GetHostAttributes(path);
    platform::SetHostAttributes(path, attrs & ~static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
    WriteFile(path, data);
    platform::SetHostAttributes(path, attrs);
  }

  std::string MutateOnce() {
    auto files = Entries(false);
    int what = files.empty() ? 0 : Pick(0, 11);
    if (what == 0) return AddFile();
    std::string rel = files[Pick(0, static_cast<int>(files.size()) - 1)];
    std::string path = folder_ + "/" + rel;
    std::string data = ReadFile(path);
    switch (what) {
      case 1: case 2: {  // edit a few blocks in place
        if (data.empty()) break;
        int edits = Pick(1, 3);
        for (int i = 0; i < edits; ++i) data[static_cast<size_t>(Pick(0, static_cast<int>(data.size()) - 1))] ^= 0x5A;
        Rewrite(path, data);
        SetMtime(path, FreshTime());
        return "edit " + rel;
      }
      case 3:  // grow
        Rewrite(path, data + RandomBytes(static_cast<size_t>(Pick(1, 70000)), rng_()));
        SetMtime(path, FreshTime());
        return "grow " + rel;
      case 4:  // shrink
        Rewrite(path, data.substr(0, data.size() / static_cast<size_t>(Pick(2, 5))));
        SetMtime(path, FreshTime());
        return "shrink " + rel;
      case 5:
        RemovePath(path);
        return "delete " + rel;
      case 6:  // time only
        SetMtime(path, FreshTime());
        return "touch " + rel;
      case 7: {  // attributes only
        static const uint32_t kAttrs[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY,
                                          FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_ARCHIVE,
                                          FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
        uint32_t a = kAttrs[Pick(0, std::size(kAttrs) - 1)];
        platform::SetHostAttributes(path, a);
        return "attributes " + std::to_string(a) + " " + rel;
      }
      case 8: {  // a whole folder goes
        auto dirs = Entries(true);
        if (dirs.empty()) break;
        std::string d = dirs[Pick(0, static_cast<int>(dirs.size()) - 1)];
        RemovePath(folder_ + "/" + d);
        return "delete folder " + d;
      }
      case 10: {  // a case-only rename of a file or a folder: same bytes, same time
        auto dirs = Entries(true);
        std::string old_rel = (!dirs.empty() && Pick(0, 1)) ? dirs[Pick(0, static_cast<int>(dirs.size()) - 1)] : rel;
        fs::path old_path = U8Path(folder_ + "/" + old_rel);
        std::string name = FlipCase(U8String(old_path.filename()));
        if (name == U8String(old_path.filename())) break;
        fs::rename(old_path, old_path.parent_path() / U8Path(name));
        return "case-only rename " + old_rel + " -> " + name;
      }
      case 11: {  // a file becomes a folder, or a folder a file, under the same name
        auto dirs = Entries(true);
        if (!dirs.empty() && Pick(0, 1)) {
          std::string d = dirs[Pick(0, static_cast<int>(dirs.size()) - 1)];
          RemovePath(folder_ + "/" + d);
          WriteFile(folder_ + "/" + d, RandomBytes(Size(), rng_()));
          SetMtime(folder_ + "/" + d, FreshTime());
          return "folder becomes a file " + d;
        }
        Rewrite(path, "");
        RemovePath(path);
        WriteFile(path + "/inner.bin", RandomBytes(Size(), rng_()));
        SetMtime(path + "/inner.bin", FreshTime());
        return "file becomes a folder " + rel;
      }
      default:
        return AddFolder();
    }
    return AddFile();
  }

  std::string folder_;
  std::mt19937 rng_;
  unsigned counter_ = 0;
};

class RandomSyncTest : public GameDrives, public ::testing::Test {};

TEST_F(RandomSyncTest, RandomTreesAndChangesEndIdentical) {
  const uint64_t seed = EnvNumber("PLEXOR_SEED", 20240617);
  const uint64_t rounds = EnvNumber("PLEXOR_RANDOM_ROUNDS", 200);
  const bool cli = CliVerify(src, nullptr) != -1;
  for (uint64_t first = 0; first < rounds; first += kRoundsPerGame) {
    const uint32_t game_seed = static_cast<uint32_t>(seed + first);
    const uint32_t id = 100 + static_cast<uint32_t>(first);
    RemovePath(src + "/G");
    RemovePath(dst + "/G");
    RandomGame game(src + "/G", game_seed);
    std::mt19937 rng(game_seed ^ 0x9E3779B9u);
    game.Create();
    for (uint64_t round = first; round < first + kRoundsPerGame && round < rounds; ++round) {
      std::string changes = round == first ? "new game" : game.Mutate();
      ASSERT_EQ(CreateIndex(src + "/G", id), 0u) << "seed " << seed << " round " << round;
      // The target as the operator left it: with its index, without it, or not there.
      int target = static_cast<int>(rng() % 10);
      std::string mode = "with the target's index";
      if (target < 2) {
        RemovePath(dst + "/G/" + kIndexFolder);
        mode = "without the target's index";
      } else if (target == 2) {
        RemovePath(dst + "/G");
        mode = "into an empty target";
      }
      if (rng() % 4 == 0 && fs::exists(dst + "/G")) WriteFile(dst + "/G/stray/left.over", "stray");
      // A target file cut short behind its index (a full disk, a crashed tool), at a block
      // edge or not, its time left as the cut made it or put back.
      if (rng() % 4 == 0 && fs::exists(dst + "/G")) {
        std::vector<std::string> cut;
        for (auto it = fs::recursive_directory_iterator(dst + "/G"); it != fs::recursive_directory_iterator(); ++it) {
          if (it->path().filename() == kIndexFolder) it.disable_recursion_pending();
          else if (fs::is_regular_file(fs::symlink_status(it->path())) && fs::file_size(it->path()) > 0)
            cut.push_back(U8String(it->path()));
        }
        if (!cut.empty()) {
          const std::string victim = cut[rng() % cut.size()];
          const uint64_t size = fs::file_size(U8Path(victim));
          const uint64_t at = rng() % 2 ? size / 32768 * 32768 : rng() % size;
          const auto time = fs::last_write_time(U8Path(victim));
          std::error_code ec;  // a read-only file stays whole where the user may not cut it
          fs::resize_file(U8Path(victim), at, ec);
          if (!ec && rng() % 2) fs::last_write_time(U8Path(victim), time, ec);
          if (!ec) changes += "; target file cut to " + std::to_string(at) + " bytes: " + victim;
        }
      }
      // What a café's disk gets between syncs, where a game file lies: a link to a copy
      // outside, a hard link from outside (a snapshot), a FIFO.
      std::map<std::string, std::string> outside_files;
      if (rng() % 3 == 0 && fs::exists(dst + "/G")) {
        std::vector<std::string> target_files;
        for (auto it = fs::recursive_directory_iterator(dst + "/G"); it != fs::recursive_directory_iterator(); ++it) {
          if (it->path().filename() == kIndexFolder) it.disable_recursion_pending();
          else if (fs::is_regular_file(fs::symlink_status(it->path()))) target_files.push_back(U8String(it->path()));
        }
        if (!target_files.empty()) {
          const std::string victim = target_files[rng() % target_files.size()];
          const std::string copy = outside + "/r" + std::to_string(round);
          // Where the system makes no links or FIFOs (Windows, Wine), a hard link instead.
          unsigned kind = rng() % 3;
          if (kind == 0) {
            fs::copy_file(U8Path(victim), U8Path(copy));
            RemovePath(victim);
            if (MakeLink(copy, victim, false)) {
              changes += "; target file is a link: " + victim;
            } else {
              fs::rename(U8Path(copy), U8Path(victim));
              kind = 1;
            }
          } else if (kind == 2) {
            RemovePath(victim);
            if (MakeFifo(victim)) {
              changes += "; target file is a FIFO: " + victim;
            } else {
              WriteFile(victim, "was to be a FIFO");
              kind = 1;
            }
          }
          if (kind == 1) {
            fs::create_hard_link(U8Path(victim), U8Path(copy));
            changes += "; target file is hard-linked: " + victim;
          }
          if (fs::exists(U8Path(copy))) outside_files[copy] = ReadFile(copy);
        }
      }
      const std::string where = "PLEXOR_SEED=" + std::to_string(seed) + " round " +
                                std::to_string(round) + " (" + mode + "; " + changes + ")";
      SCOPED_TRACE(where);
      auto entry = Entry("G", id);
      ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
      ASSERT_TRUE(SameGame(src + "/G", dst + "/G"));
      ASSERT_TRUE(MatchesItsIndex(dst + "/G", id));
      ASSERT_EQ(IndexStamp(dst + "/G"), IndexStamp(src + "/G", "tor"));
      for (const auto& [path, content] : outside_files) ASSERT_EQ(ReadFile(path), content) << path;
      if (cli) {
        std::string out;
        ASSERT_EQ(CliVerify(dst + "/G", &out), 0) << out;
      }
    }
  }
}

}  // namespace
}  // namespace reliability

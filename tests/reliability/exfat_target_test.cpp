// A case-insensitive target: an exFAT image on a loop device, mounted through FUSE, as a
// café's mirror disk often is. Names match ignoring case there, the target ends with the
// index's spelling, two names the disk cannot hold apart fail the game before anything is
// written, and attributes the disk cannot keep are reported, not lost in silence.
//
// Needs root (a loop device and a mount) and the exfatprogs and exfat-fuse packages;
// without them every test here reports itself skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/fault_hook.h"
#include "platform/files.h"
#include "reliability_support.h"
#include "support/game_drives.h"
#include "sync/sync_plan.h"
#include "zarquin/name_rule.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace reliability {
namespace {

constexpr uint32_t kGameId = 81;

// Relative path -> MD5-free summary (size and a short hash) of every file, so that a
// difference prints readably.
std::map<std::string, std::string> Summary(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& [path, content] : ReadTree(folder))
    out[path] = std::to_string(content.size()) + " bytes, hash " +
                std::to_string(std::hash<std::string>{}(content));
  return out;
}

// The names in a folder, as the file system spells them.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Little-endian fields of the image.
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) |
                               (static_cast<uint8_t>(b.at(at + 1)) << 8));
}
uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}
uint64_t Le64(const std::string& b, size_t at) {
  return Le32(b, at) | (static_cast<uint64_t>(Le32(b, at + 4)) << 32);
}

// The up-case of every unit as the exFAT volume in `image` stores it, read from the raw
// image: the boot sector gives the FAT, the cluster heap and the root directory; the root
// directory's up-case table entry (type 0x82) gives the table's first cluster, length and
// checksum; the table is a run of up-cases in which 0xFFFF and a count stand for that many
// units that map to themselves, and units past its end map to themselves. "" or what is
// wrong with the image.
std::string ReadVolumeUpcase(const std::string& image, std::vector<char16_t>& upper) {
  const std::string vol = ReadFile(image);
  if (vol.size() < 512 || vol.compare(3, 8, "EXFAT   ") != 0) return "no exFAT boot sector";
  const uint64_t sector = uint64_t{1} << static_cast<uint8_t>(vol[108]);
  const uint64_t cluster = sector << static_cast<uint8_t>(vol[109]);
  const uint64_t fat = Le32(vol, 80) * sector, heap = Le32(vol, 88) * sector;
  // `length` bytes of the cluster chain from `first`, followed through the FAT.
  auto chain = [&](uint32_t first, uint64_t length, std::string& out) {
    out.clear();
    for (uint32_t c = first; out.size() < length && c >= 2 && c < 0xFFFFFFF7;
         c = Le32(vol, fat + 4 * uint64_t{c})) {
      const uint64_t at = heap + (c - 2) * cluster;
      if (at + cluster > vol.size()) return false;
      out.append(vol, at, cluster);
    }
    if (out.size() < length) return false;
    out.resize(length);
    return true;
  };
  std::string root;
  if (!chain(Le32(vol, 96), cluster, root)) return "root directory outside the image";
  for (size_t at = 0; at + 32 <= root.size() && root[at] != 0; at += 32) {
    if (static_cast<uint8_t>(root[at]) != 0x82) continue;
    std::string table;
    if (!chain(Le32(root, at + 20), Le64(root, at + 24), table)) return "table outside the image";
    uint32_t sum = 0;
    for (char b : table) sum = ((sum >> 1) | (sum << 31)) + static_cast<uint8_t>(b);
    if (sum != Le32(root, at + 4)) return "the table's checksum does not match its entry";
    upper.resize(0x10000);
    size_t next = 0;
    for (size_t i = 0; i + 1 < table.size() && next < upper.size(); i += 2) {
      const char16_t unit = Le16(table, i);
      if (unit == 0xFFFF && i + 3 < table.size()) {
        i += 2;
        const size_t count = Le16(table, i);
        for (size_t k = 0; k < count && next < upper.size(); ++k, ++next)
          upper[next] = static_cast<char16_t>(next);
      } else {
        upper[next++] = unit;
      }
    }
    for (; next < upper.size(); ++next) upper[next] = static_cast<char16_t>(next);
    return "";
  }
  return "no up-case table entry in the root directory";
}

// The name rule off Windows is the up-case table that mkfs.exfat writes: every one of the
// 65,536 units, those the table maps to themselves included, is compared with FoldCase.
// Formatting an image file needs no root, only mkfs.exfat.
TEST(ExfatUpcaseTable, FoldCaseIsTheTableOfANewVolume) {
  if (Shell("PATH=$PATH:/usr/sbin:/sbin command -v mkfs.exfat") != 0)
    GTEST_SKIP() << "skipped: mkfs.exfat missing (Debian package exfatprogs)";
  testing_support::TempDir dir;
  const std::string image = dir.path() + "/upcase.img";
  std::string out;
  ASSERT_EQ(Shell("truncate -s 8M '" + image + "' && PATH=$PATH:/usr/sbin:/sbin mkfs.exfat '" +
                      image + "'",
                  &out),
            0)
      << out;
  std::vector<char16_t> upper;
  ASSERT_EQ(ReadVolumeUpcase(image, upper), "");
  std::string wrong;
  // The image holds a real table (were it read as all units mapping to themselves, a rule
  // that folds nothing would match it).
  ASSERT_EQ(upper[u'a'], u'A');
  ASSERT_EQ(upper[u'ș'], u'Ș');
  size_t wrong_count = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const char16_t unit = static_cast<char16_t>(c);
    if (zarquin::FoldCase(unit) == upper[c]) continue;
    if (++wrong_count <= 20) {
      char line[64];
      std::snprintf(line, sizeof line, "U+%04X: volume U+%04X, FoldCase U+%04X\n", c,
                    static_cast<unsigned>(upper[c]), static_cast<unsigned>(zarquin::FoldCase(unit)));
      wrong += line;
    }
  }
  EXPECT_EQ(wrong_count, 0u) << wrong;
}

class ExfatTargetTest : public GameDrives, public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: mounting an exFAT image needs root";
    if (Shell("command -v mkfs.exfat && command -v mount.exfat-fuse && command -v losetup") != 0)
      GTEST_SKIP() << "skipped: mkfs.exfat, mount.exfat-fuse or losetup missing "
                      "(Debian packages exfatprogs, exfat-fuse, mount)";
    const std::string image = root + "/exfat.img";
    std::string out;
    ASSERT_EQ(Shell("truncate -s 64M '" + image + "' && mkfs.exfat '" + image + "'", &out), 0)
        << out;
    if (Shell("losetup -f --show '" + image + "'", &loop_) != 0 || loop_.empty())
      GTEST_SKIP() << "skipped: no loop device to be had: " << loop_;
    loop_.erase(loop_.find_last_not_of("\n") + 1);
    if (Shell("mount.exfat-fuse '" + loop_ + "' '" + dst + "'", &out) != 0) {
      Shell("losetup -d '" + loop_ + "'");
      loop_.clear();
      GTEST_SKIP() << "skipped: the exFAT image does not mount through FUSE: " << out;
    }
    mounted_ = true;
    // The drive is the mounted disk from here on, as a scan would find it.
    platform::RememberDrive(u'T');
  }
  void TearDown() override {
    if (mounted_) Shell("umount '" + dst + "' || fusermount -u '" + dst + "'");
    if (!loop_.empty()) Shell("losetup -d '" + loop_ + "'");
  }

  std::string loop_;
  bool mounted_ = false;
};

TEST_F(ExfatTargetTest, NamesMatchIgnoringCaseAndTakeTheIndexSpelling) {
  EXPECT_EQ(platform::ProbeNameCase(u"T:\\G"), zarquin::NameCase::kIgnore);
  // The target holds an older copy under other spellings, without an index.
  WriteFile(dst + "/G/README.TXT", "old readme");
  WriteFile(dst + "/G/DATA/X.BIN", RandomBytes(70000, 1));
  WriteFile(dst + "/G/DATA/STRAY.TMP", "not listed");
  SetMtime(dst + "/G/README.TXT", 1500000000);
  SetMtime(dst + "/G/DATA/X.BIN", 1500000000);
  MakeGame(src + "/G", {{"Readme.txt", "new readme"}, {"Data/x.bin", RandomBytes(70000, 2)}},
           kGameId);
  SyncPlan plan = PlanSync(u"S:\\G", u"T:\\G");
  ASSERT_EQ(plan.error, u"");
  EXPECT_EQ(plan.deletions, std::vector<std::u16string>{u"DATA\\STRAY.TMP"});
  auto entry = Entry("G", kGameId);
  ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
  EXPECT_EQ(Names(dst + "/G"), (std::set<std::string>{"Readme.txt", "Data", kIndexFolder}));
  EXPECT_EQ(Names(dst + "/G/Data"), std::set<std::string>{"x.bin"});
  EXPECT_EQ(Summary(dst + "/G"), Summary(src + "/G"));

  // A case-only rename in the next version: the files stay, with the new spelling.
  fs::rename(src + "/G/Data", src + "/G/dATA");
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  auto update = Entry("G", kGameId);
  ASSERT_EQ(Sync(update), Synced) << Utf8(update->GetErrorText());
  EXPECT_EQ(Names(dst + "/G"), (std::set<std::string>{"Readme.txt", "dATA", kIndexFolder}));
  EXPECT_EQ(Summary(dst + "/G"), Summary(src + "/G"));
}

// A system that refuses to rename an entry by case alone (Wine does for a folder on an
// exFAT disk): the folder goes through a temporary name and ends with the index's
// spelling. When the step from the temporary name is refused too, the folder is put back
// under its old name with everything in it, the game fails naming it, and the next sync
// renames it.
TEST_F(ExfatTargetTest, ARenameByCaseTheSystemRefusesGoesThroughATemporaryName) {
  const std::string map = RandomBytes(300000, "map"), level = RandomBytes(70000, "level");
  MakeGame(src + "/G", {{"Data/Map.pak", map}, {"Data/Maps/Level1.DAT", level}}, kGameId);
  auto first = Entry("G", kGameId);
  ASSERT_EQ(Sync(first), Synced) << Utf8(first->GetErrorText());
  fs::rename(src + "/G/Data", src + "/G/data.new");
  fs::rename(src + "/G/data.new", src + "/G/data");
  fs::rename(src + "/G/data/Map.pak", src + "/G/data/map.pak");
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);

  // The direct rename of the folder refused, and the first step back from the temporary
  // name as well.
  const std::string folder = dst + "/G/Data", temporary = dst + "/G/data.plexor-case-1";
  std::atomic<int> direct{0}, from_temporary{0};
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    if (op != platform::SysOp::Rename || path == nullptr) return 0;
    if (path == folder && direct++ == 0) return EACCES;
    if (path == temporary && from_temporary++ == 0) return EACCES;
    return 0;
  });
  auto refused = Entry("G", kGameId);
  EXPECT_EQ(Sync(refused), Failed);
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Utf8(refused->GetErrorText()).rfind("写目标文件[data]:拒绝访问。", 0), 0u)
      << Utf8(refused->GetErrorText());
  EXPECT_EQ(Names(dst + "/G"), (std::set<std::string>{"Data", kIndexFolder}));
  EXPECT_TRUE(ReadFile(dst + "/G/Data/Map.pak") == map);
  EXPECT_TRUE(ReadFile(dst + "/G/Data/Maps/Level1.DAT") == level);

  // Only the direct rename refused: through the temporary name.
  direct = 0;
  platform::SetFaultHook([&](platform::SysOp op, const char* path, int) {
    return op == platform::SysOp::Rename && path != nullptr && path == folder && direct++ == 0
               ? EACCES
               : 0;
  });
  auto update = Entry("G", kGameId);
  EXPECT_EQ(Sync(update), Synced) << Utf8(update->GetErrorText());
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(direct.load(), 2);  // the direct rename, refused; the step to the temporary name
  EXPECT_EQ(Names(dst + "/G"), (std::set<std::string>{"data", kIndexFolder}));
  EXPECT_EQ(Names(dst + "/G/data"), (std::set<std::string>{"map.pak", "Maps"}));
  EXPECT_EQ(Summary(dst + "/G"), Summary(src + "/G"));
}

TEST_F(ExfatTargetTest, TwoNamesTheDiskCannotHoldApartFailTheGameBeforeAnyWrite) {
  MakeGame(src + "/G", {{"A.TXT", "upper"}, {"a.txt", "lower"}, {"b.bin", "b"}}, kGameId);
  Snapshot before = TakeSnapshot(dst);
  auto entry = Entry("G", kGameId);
  EXPECT_EQ(Sync(entry), Failed);
  EXPECT_EQ(Utf8(entry->GetErrorText()),
            "目标盘上名称仅大小写不同的两项无法共存:[A.TXT] [a.txt]");
  EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(dst)), "");
  // The dry run fails it the same way.
  EXPECT_EQ(PlanSync(u"S:\\G", u"T:\\G").error, entry->GetErrorText());
}

// Case-only renames in a game update, between letters the disk's up-case table pairs: the
// disk holds one file under either name, so the sync renames it and must not delete it as
// obsolete afterwards. ǆ/Ǆ pairs while the title-case ǅ does not; ⱥ/Ⱥ is paired backwards
// (the table maps the capital to the small letter); ς and σ both map to Σ.
TEST_F(ExfatTargetTest, CaseOnlyRenamesKeepTheFileUnderTheNewName) {
  struct Rename {
    const char* from;
    const char* to;
  };
  const Rename renames[] = {
      {"ș", "Ș"}, {"ά", "Ά"}, {"ґ", "Ґ"}, {"ạ", "Ạ"}, {"ǆ", "Ǆ"}, {"ա", "Ա"},
      {"ⅰ", "Ⅰ"}, {"ⓐ", "Ⓐ"}, {"ς", "Σ"}, {"ÿ", "Ÿ"}, {"ⴀ", "Ⴀ"}, {"ⱥ", "Ⱥ"},
  };
  const bool cli = CliPath() != "";
  uint32_t id = kGameId;
  for (const Rename& r : renames) {
    const std::string game = "G" + std::to_string(++id);
    const std::string from = std::string(r.from) + ".bin", to = std::string(r.to) + ".bin";
    SCOPED_TRACE(from + " -> " + to);
    const std::string bytes = RandomBytes(70000, from);
    MakeGame(src + "/" + game, {{"Data/" + from, bytes}, {"Data/keep.txt", "kept"}}, id);
    auto entry = Entry(game, id);
    ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
    ASSERT_EQ(Names(dst + "/" + game + "/Data"), (std::set<std::string>{from, "keep.txt"}));

    fs::rename(src + "/" + game + "/Data/" + from, src + "/" + game + "/Data/" + to);
    ASSERT_EQ(CreateIndex(src + "/" + game, id), 0u);
    auto update = Entry(game, id);
    ASSERT_EQ(Sync(update), Synced) << Utf8(update->GetErrorText());
    EXPECT_EQ(Names(dst + "/" + game + "/Data"), (std::set<std::string>{to, "keep.txt"}));
    EXPECT_TRUE(ReadFile(dst + "/" + game + "/Data/" + to) == bytes) << to << ": bytes differ";
    EXPECT_TRUE(MatchesItsIndex(dst + "/" + game, id));
    if (cli) {
      std::string out;
      EXPECT_EQ(CliVerify(dst + "/" + game, &out), 0) << out;
    }
  }
}

// Two source names the disk's table folds together, whether one is the other's capital
// (ș, Ș) or both fold to a third (σ, ς to Σ): the game fails before anything is written.
TEST_F(ExfatTargetTest, NamesTheTableFoldsTogetherFailTheGameBeforeAnyWrite) {
  struct Clash {
    const char* a;
    const char* b;
    const char* text;  // the failure text, naming both in the index's order
  };
  const Clash clashes[] = {
      {"ș.bin", "Ș.bin", "目标盘上名称仅大小写不同的两项无法共存:[Ș.bin] [ș.bin]"},
      {"σ.bin", "ς.bin", "目标盘上名称仅大小写不同的两项无法共存:[ς.bin] [σ.bin]"},
  };
  uint32_t id = kGameId;
  for (const Clash& c : clashes) {
    const std::string game = "G" + std::to_string(++id);
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    MakeGame(src + "/" + game, {{c.a, "one"}, {c.b, "two"}, {"other.bin", "other"}}, id);
    Snapshot before = TakeSnapshot(dst);
    auto entry = Entry(game, id);
    EXPECT_EQ(Sync(entry), Failed);
    EXPECT_EQ(Utf8(entry->GetErrorText()), c.text);
    EXPECT_EQ(SnapshotDiff(before, TakeSnapshot(dst)), "");
    EXPECT_EQ(PlanSync(u"S:\\" + platform::FromUtf8(game), u"T:\\" + platform::FromUtf8(game)).error,
              entry->GetErrorText());
  }
}

// Letters that a wider case mapping pairs but the disk's table keeps apart (the micro sign
// and Greek capital mu, dotless i and I, long s and S, title-case ǅ and Ǆ): two such names
// are two files on the disk. Side by side in one game both are kept; a rename from one to
// the other leaves exactly the new name.
TEST_F(ExfatTargetTest, LettersTheDiskTellsApartAreTwoFiles) {
  struct Apart {
    const char* a;
    const char* b;
  };
  const Apart pairs[] = {{"µ", "Μ"}, {"ı", "I"}, {"ſ", "S"}, {"ǅ", "Ǆ"}, {"ǈ", "Ǉ"}};
  uint32_t id = kGameId;
  for (const Apart& p : pairs) {
    const std::string a = std::string(p.a) + ".bin", b = std::string(p.b) + ".bin";
    SCOPED_TRACE(a + " / " + b);
    const std::string both = "G" + std::to_string(++id);
    MakeGame(src + "/" + both, {{a, RandomBytes(40000, a)}, {b, RandomBytes(40000, b)}}, id);
    auto entry = Entry(both, id);
    ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
    EXPECT_EQ(Names(dst + "/" + both), (std::set<std::string>{a, b, kIndexFolder}));
    EXPECT_EQ(Summary(dst + "/" + both), Summary(src + "/" + both));

    const std::string renamed = "G" + std::to_string(++id);
    const std::string bytes = RandomBytes(70000, renamed);
    MakeGame(src + "/" + renamed, {{a, bytes}}, id);
    auto first = Entry(renamed, id);
    ASSERT_EQ(Sync(first), Synced) << Utf8(first->GetErrorText());
    fs::rename(src + "/" + renamed + "/" + a, src + "/" + renamed + "/" + b);
    ASSERT_EQ(CreateIndex(src + "/" + renamed, id), 0u);
    auto update = Entry(renamed, id);
    ASSERT_EQ(Sync(update), Synced) << Utf8(update->GetErrorText());
    EXPECT_EQ(Names(dst + "/" + renamed), (std::set<std::string>{b, kIndexFolder}));
    EXPECT_TRUE(ReadFile(dst + "/" + renamed + "/" + b) == bytes) << b << ": bytes differ";
    EXPECT_TRUE(MatchesItsIndex(dst + "/" + renamed, id));
  }
}

TEST_F(ExfatTargetTest, AttributesTheDiskDropsAreReported) {
  MakeGame(src + "/G", {{"locked.cfg", "read only and hidden"}, {"plain.bin", "plain"}}, kGameId);
  ASSERT_EQ(platform::SetHostAttributes(src + "/G/locked.cfg",
                                        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            0u);
  ASSERT_EQ(CreateIndex(src + "/G", kGameId), 0u);
  auto entry = Entry("G", kGameId);
  ASSERT_EQ(Sync(entry), Synced) << Utf8(entry->GetErrorText());
  EXPECT_EQ(Utf8(entry->GetWarningText()), "目标盘无法保存文件[locked.cfg]的属性");
  EXPECT_EQ(Summary(dst + "/G"), Summary(src + "/G"));
}

}  // namespace
}  // namespace reliability

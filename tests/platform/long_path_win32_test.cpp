// Paths past the classic 260-character limit on Windows: the long form of a path on a drive
// and on a share, and a game that lies deeper than the limit, synced and cleaned up.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "platform/win32/win.h"
#include "support/game_drives.h"
#include "support/game_fixture.h"

namespace {

using namespace testing_support;

TEST(LongPathWin32, TheLongFormOnADriveAndOnAShare) {
  const std::string deep(250, 'x');
  const struct {
    std::string host;
    std::wstring wide;
  } cases[] = {
      {"D:/games/hero", L"D:\\games\\hero"},
      {"//server/share/hero", L"\\\\server\\share\\hero"},
      {"D:/" + deep, L"\\\\?\\D:\\" + std::wstring(deep.begin(), deep.end())},
      {"//server/share/" + deep,
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(deep.begin(), deep.end())},
      // Already in a long or a device form: as it is.
      {"\\\\?\\D:\\" + deep, L"\\\\?\\D:\\" + std::wstring(deep.begin(), deep.end())},
      {"\\\\.\\pipe\\" + deep, L"\\\\.\\pipe\\" + std::wstring(deep.begin(), deep.end())},
  };
  for (const auto& c : cases) EXPECT_TRUE(platform::win::Wide(c.host) == c.wide) << c.host;
}

// The long form of the host path `path`, "\\?\" in front whatever its length.
std::wstring LongForm(const std::string& path) {
  std::wstring wide = platform::win::Wide(path);
  if (wide.compare(0, 4, L"\\\\?\\") != 0) wide = L"\\\\?\\" + wide;
  return wide;
}

// The contents of the file at host path `path` through its long form (the test's own
// tools stop at the classic limit); "(none)" when it cannot be opened.
std::string ReadLong(const std::string& path) {
  FILE* file = _wfopen(LongForm(path).c_str(), L"rb");
  if (!file) return "(none)";
  std::string data;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), file)) > 0;) data.append(buffer, n);
  fclose(file);
  return data;
}

// Writes `contents` to the file at host path `path`, making its folders, through the long
// form.
void WriteLong(const std::string& path, const std::string& contents) {
  const std::wstring wide = LongForm(path);
  for (size_t slash = wide.find(L'\\', 7); slash != std::wstring::npos;
       slash = wide.find(L'\\', slash + 1))
    CreateDirectoryW(wide.substr(0, slash).c_str(), nullptr);
  FILE* file = _wfopen(wide.c_str(), L"wb");
  ASSERT_NE(file, nullptr) << path;
  fwrite(contents.data(), 1, contents.size(), file);
  fclose(file);
}

// The names in the folder at host path `path`.
std::set<std::string> Names(const std::string& path) {
  std::set<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((LongForm(path) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = platform::win::Narrow(data.cFileName);
    if (name != "." && name != "..") names.insert(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

TEST(LongPathWin32, AGameDeeperThanTheLimitIsSyncedAndItsObsoleteFilesGo) {
  GameDrives drives;
  // Four folders of 70 characters: the target game lies more than 300 characters deep. The
  // sources lie near the root (the index library makes their indexes).
  std::string game;
  for (char c : {'a', 'b', 'c', 'd'}) game += std::string(70, c) + "/";
  game += "G";
  ASSERT_GT(drives.Dst(game).size(), 300u);
  const std::string obsolete = std::string(60, 'o') + "/" + std::string(60, 'p') + "/old.bin";
  MakeGame(drives.Src("v1"), {{"a.bin", RandomBytes(70000, "a1")}, {obsolete, "old"}}, 91);
  const std::map<std::string, std::string> v2 = {{"a.bin", RandomBytes(70000, "a2")},
                                                 {"Data/b.bin", RandomBytes(3000, "b2")}};
  MakeGame(drives.Src("v2"), v2, 91);

  // The first version on the target, then the second over it.
  SyncDataPtr first = GameDrives::Entry(game, 91, "v1");
  ASSERT_EQ(GameDrives::Sync(first), Synced) << Utf8(first->GetErrorText());
  ASSERT_EQ(ReadLong(drives.Dst(game + "/" + obsolete)), "old");
  SyncDataPtr second = GameDrives::Entry(game, 91, "v2");
  EXPECT_EQ(GameDrives::Sync(second), Synced) << Utf8(second->GetErrorText());
  for (const auto& [name, contents] : v2) EXPECT_EQ(ReadLong(drives.Dst(game + "/" + name)), contents) << name;
  EXPECT_EQ(ReadLong(drives.Dst(game + "/" + obsolete)), "(none)");
}

// A game near the root whose old version held trees deeper than the limit: the folder the
// new version no longer lists goes whole, and so does the one whose place a file takes
// (each removed from its top, the paths below it growing past the limit on the way). A
// path inside a game holds at most 259 units (the index's limit): the game's own path
// takes the rest.
TEST(LongPathWin32, AnObsoleteTreeDeeperThanTheLimitGoesWhole) {
  GameDrives drives;
  std::string deep;
  for (char c : {'a', 'b', 'c'}) deep += std::string(81, c) + "/";
  ASSERT_LT(("swap/" + deep + "e/g.bin").size(), 260u);
  ASSERT_GT(drives.Dst("G/swap/" + deep + "e/g.bin").size(), 300u);
  ASSERT_LT(drives.Dst("G/old").size(), 200u);
  const std::map<std::string, std::string> v1 = {{"keep.bin", RandomBytes(5000, "keep")},
                                                 {"old/x.bin", "x"},
                                                 {"old/" + deep + "f.bin", "f"},
                                                 {"old/" + deep + "e/g.bin", "g"},
                                                 {"swap/" + deep + "e/g.bin", "h"}};
  for (const auto& [name, contents] : v1) WriteLong(drives.Src("v1/" + name), contents);
  ASSERT_EQ(CreateIndex(drives.Src("v1"), 93), 0u);
  MakeGame(drives.Src("v2"), {{"keep.bin", RandomBytes(5000, "keep")}, {"swap", "a file now"}}, 93);

  SyncDataPtr first = GameDrives::Entry("G", 93, "v1");
  ASSERT_EQ(GameDrives::Sync(first), Synced) << Utf8(first->GetErrorText());
  ASSERT_EQ(ReadLong(drives.Dst("G/old/" + deep + "e/g.bin")), "g");
  ASSERT_EQ(ReadLong(drives.Dst("G/swap/" + deep + "e/g.bin")), "h");
  SyncDataPtr second = GameDrives::Entry("G", 93, "v2");
  EXPECT_EQ(GameDrives::Sync(second), Synced) << Utf8(second->GetErrorText());
  EXPECT_EQ(Names(drives.Dst("G")), (std::set<std::string>{"keep.bin", "swap", kIndexFolder}));
  EXPECT_EQ(ReadLong(drives.Dst("G/swap")), "a file now");
}

}  // namespace

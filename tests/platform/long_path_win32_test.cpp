// Paths past the classic 260-character limit on Windows: the long form of a path on a drive
// and on a share, and a game that lies deeper than the limit, synced and cleaned up.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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

// The contents of the file at host path `path` through its long form (the test's own
// tools stop at the classic limit); "(none)" when it cannot be opened.
std::string ReadLong(const std::string& path) {
  std::wstring wide = platform::win::Wide(path);
  if (wide.compare(0, 4, L"\\\\?\\") != 0) wide = L"\\\\?\\" + wide;
  FILE* file = _wfopen(wide.c_str(), L"rb");
  if (!file) return "(none)";
  std::string data;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), file)) > 0;) data.append(buffer, n);
  fclose(file);
  return data;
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

}  // namespace

// The terminal text of plexor-cli: escapes and the game table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/terminal.h"
#include "support/temp_dir.h"

using cli::Escaped;

namespace {

// PrintGameTable writes to a FILE*, so the table goes through a file in a temporary folder. Binary
// mode keeps each line end a single byte, and the file is closed before it is read so that
// buffered text has reached it.
std::string TableText(const std::vector<SyncDataPtr>& games) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/table.txt";
  FILE* out = std::fopen(path.c_str(), "wb");
  // The message takes the place of the table, so the caller's text checks fail and print it.
  if (out == nullptr) return "cannot write " + path;
  cli::PrintGameTable(out, games);
  std::fclose(out);
  return testing_support::ReadFile(path);
}

}  // namespace

TEST(Terminal, ControlCharactersAreEscaped) {
  // A unit from U+DC80 to U+DCFF stands for one raw byte and shows its low half, so U+DC9B gives
  // \x9b. Another lone surrogate shows both halves, as U+D800 gives \xd8\x00, while a proper pair
  // passes unchanged.
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"plain 中文 D:\\Games\\Hero", u"plain 中文 D:\\Games\\Hero"},  // backslashes stay
      {u"a\nb\rc\td", u"a\\nb\\rc\\td"},
      {u"\x1b[2J\x1b]0;title\x07", u"\\x1b[2J\\x1b]0;title\\x07"},
      {std::u16string(u"nul\0end", 7), u"nul\\x00end"},
      {u"del\x7f c1\x9b", u"del\\x7f c1\\x9b"},
      {u"raw\xdc9b\xdcff", u"raw\\x9b\\xff"},       // bytes that are not UTF-8
      {u"lone\xd800 pair\xd83d\xde00", u"lone\\xd8\\x00 pair\xd83d\xde00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.in), c.out);
  EXPECT_EQ(cli::ShownHost("x\x1b[31my\xff"), "x\\x1b[31my\\xff");
}

TEST(Terminal, GameTableEscapesNamesAndShowsFailuresWithoutIdAndWarnings) {
  auto hostile = std::make_shared<SyncData>(7, u"Evil\x1b[31m", u"S:\\G\\Evil\x1b[31m",
                                            u"T:\\G\\Evil\x1b[31m");
  hostile->SetState(Synced);
  // The break inside the brackets belongs to a name and must show as \n; the closing \r\n is
  // dropped.
  hostile->SetWarningText(u"目标文件系统无法保存属性[a\nb.bin]\r\n");
  auto broken = std::make_shared<SyncData>(0, u"Broken", u"S:\\G\\Broken", u"T:\\G\\Broken");
  // A text that is not empty also makes the entry Failed, so no SetState is needed here.
  broken->SetErrorText(u"索引文件已损坏:[S:\\G\\Broken]");
  std::string text = TableText({hostile, broken});
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("Evil\\x1b[31m"), std::string::npos) << text;
  EXPECT_NE(text.find("[提醒: 目标文件系统无法保存属性[a\\nb.bin]]"), std::string::npos) << text;
  // Id 0 means the game has none, and the table shows a dash for it.
  EXPECT_NE(text.find("-   Broken"), std::string::npos) << text;
  EXPECT_NE(text.find("同步失败(索引文件已损坏:[S:\\G\\Broken])"), std::string::npos) << text;
  // One line per game: the header and two rows.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

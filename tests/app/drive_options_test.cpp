// The window program's drive options: a bad value is refused in Chinese, quoting it; a good
// one sets the table.
#include "app/drive_options.h"

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "support/temp_dir.h"

namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* env;
  std::vector<std::string> wanted;  // parts the message must hold
};

TEST(DriveOptionsTest, BadValuesAreRefusedInChineseQuotingThem) {
  const Case cases[] = {
      {"option without value", {"-log=info", "--drive"}, nullptr, {"--drive", "缺少盘符映射"}},
      {"relative folder", {"--drive", "Q=relative/folder"}, nullptr,
       {"--drive", "“Q=relative/folder”", "绝对路径"}},
      {"no letter", {"--drive=7=/srv"}, nullptr, {"“7=/srv”", "格式应为"}},
      {"no equals sign", {"--drive", "S:/srv"}, nullptr, {"“S:/srv”", "格式应为"}},
      {"letter twice", {"--drive", "S=/a", "--drive=s=/b"}, nullptr,
       {"盘符 S", "“S=/a”", "“s=/b”"}},
      {"bad item in the variable", {}, "S=/a;bad", {"PLEXOR_DRIVES", "“bad”"}},
      {"variable without mappings", {}, ";;", {"PLEXOR_DRIVES", "没有盘符映射", "“;;”"}},
  };
  testing_support::ScopedDrives keep({{u'K', "/"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_FALSE(app::ConfigureDrivesFromArguments(c.args, c.env, message));
    for (const std::string& part : c.wanted)
      EXPECT_NE(message.find(part), std::string::npos) << message << " lacks " << part;
    // The English of the layer below is not what the user reads.
    EXPECT_EQ(message.find("malformed"), std::string::npos) << message;
    EXPECT_EQ(DriveLetters(), std::set<char16_t>{u'K'});  // unchanged
  }
}

TEST(DriveOptionsTest, GoodValuesSetTheTable) {
  testing_support::TempDir dir;
  testing_support::ScopedDrives keep({});
  std::string message = "stale";
  // Options win over the variable.
  EXPECT_TRUE(app::ConfigureDrivesFromArguments({"--drive", "s=" + dir.path(), "-log=info"},
                                                "X=/nowhere", message));
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(DriveLetters(), std::set<char16_t>{u'S'});
  EXPECT_TRUE(app::ConfigureDrivesFromArguments({}, ("T=" + dir.path() + ";U=/").c_str(), message));
  EXPECT_EQ(DriveLetters(), (std::set<char16_t>{u'T', u'U'}));
}

}  // namespace

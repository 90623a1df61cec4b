#include "app/version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/program_path.h"
#include "support/temp_dir.h"

namespace {

TEST(VersionTest, ReadsTheNoteOrGivesZeros) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.path() + "/text.txt", "not an executable");
  // Four bytes pass for the start of an ELF file, but no header follows. The literal is split
  // because \x would take the E as another hex digit.
  testing_support::WriteFile(dir.path() + "/short", "\x7f" "ELF");
  struct {
    std::string path;
    std::string version;
  } cases[] = {
      {CRASH_HELPER, "2019.3.15.11282"},
      {CRASH_HELPER_UNVERSIONED, "0.0.0.0"},
      {"/bin/sh", "0.0.0.0"},
      {dir.path() + "/text.txt", "0.0.0.0"},
      {dir.path() + "/short", "0.0.0.0"},
      {dir.path() + "/missing", "0.0.0.0"},
      {dir.path(), "0.0.0.0"},
      // Relative paths start at the folder of the running program (plexor-cli is its
      // neighbour in the output folder).
      {"plexor-cli", "2019.3.15.11282"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::GetFileVersionText(c.path), c.version) << c.path;
  }
}

TEST(ProgramPathTest, NamesFromThePath) {
  EXPECT_EQ(app::ProgramNameOf("/opt/plexor/plexor"), "plexor");
  EXPECT_EQ(app::ProgramNameOf("/opt/v1.2/tool.bin"), "tool");
  // Without a slash the result is the fallback name, not the text passed in.
  EXPECT_EQ(app::ProgramNameOf("tool"), "Crash");
  // The only dot is in the folder name, so .log is appended and v1.2 stays whole.
  EXPECT_EQ(app::ReplaceExtension("/opt/v1.2/plexor", ".log"), "/opt/v1.2/plexor.log");
  EXPECT_EQ(app::ReplaceExtension("/opt/x/tool.bin", ".log"), "/opt/x/tool.log");
  EXPECT_EQ(app::FolderOf("/opt/x/tool"), "/opt/x/");
}

}  // namespace

// Test helpers: temporary folders mapped as drive letters.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/relative, with parent folders created.
  std::string Sub(const std::string& relative) const;

 private:
  std::string path_;
};

// Maps letters to folders for the life of the object; the earlier table comes back after.
class ScopedDrives {
 public:
  explicit ScopedDrives(std::map<char16_t, std::string> drives);
  ~ScopedDrives();

 private:
  std::map<char16_t, std::string> saved_;
};

// A host path given as UTF-8 as a std::filesystem path (on Windows a narrow path would
// be read in the system's code page), and back.
inline std::filesystem::path U8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string U8String(const std::filesystem::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Removes the file or folder tree at `path` (UTF-8) if it is there, read-only entries
// included (Windows refuses to delete a read-only file). Throws what std::filesystem throws.
void RemovePath(const std::string& path);

// Writes `content` to the host file `path`, creating parent folders.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Makes a symbolic link at `link` to `target` (a folder link with `folder`); false when the
// system will not (Windows without the privilege, Wine).
bool MakeLink(const std::string& target, const std::string& link, bool folder);
// In a test body: makes the link, or skips the test where the system makes none.
#define PLEXOR_LINK_OR_SKIP(target, link, folder)                     \
  if (!testing_support::MakeLink(target, link, folder)) {             \
    GTEST_SKIP() << testing_support::kNoLinks;                        \
  }

// True when this system makes symbolic links where the tests make them (probed once).
bool SystemMakesLinks();
// Why a test of names that Windows cannot hold is skipped.
inline constexpr const char* kNoOddNames =
    "Windows names are UTF-16 without control characters: a line break, a control character "
    "or bytes that are not UTF-8 cannot be part of a file name there";

// True when the program runs under Wine (whose file layer differs from Windows in a few
// documented ways, see the README).
bool RunningUnderWine();
// Why a test that needs symbolic links is skipped.
inline constexpr const char* kNoLinks =
    "this system makes no symbolic links here (Windows without the privilege, or Wine)";

}  // namespace testing_support

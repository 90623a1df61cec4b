// Test helpers: temporary folders mapped as drive letters.
#pragma once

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

// Writes `content` to the host file `path`, creating parent folders.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace testing_support

/*
 * Gives tests folders of their own, a temporary drive table, and file helpers that cope with
 * read-only entries and links. TempDir and ScopedDrives undo their work in their destructors: one
 * deletes its tree, the other puts back the table it found. The drive table is one shared
 * instance, so nested ScopedDrives have to end in reverse order of creation for the first table to
 * return.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/drives.h"
#ifdef _WIN32
#include "platform/win_types.h"
#endif

namespace testing_support {

namespace fs = std::filesystem;

#ifdef _WIN32
TempDir::TempDir() {
  // The system's temporary folder (under Wine, inside the prefix), a name of our own.
  static std::atomic<unsigned> made{0};
  fs::path base = fs::temp_directory_path();
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The counter keeps names apart within this process even when the random part repeats.
    fs::path p = base / ("plexor-test-" + std::to_string(random() % 1000000) + "-" +
                         std::to_string(made++));
    std::error_code ec;
    // An existing folder makes this return false, so a taken name leads to the next attempt and
    // not to a shared folder.
    if (fs::create_directory(p, ec)) {
      // '/' separators, as the tests join their paths and as the fault hook reports them.
      path_ = p.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/plexor-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so afterwards the pattern is the path of the
  // new folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only files and folders removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Changing permissions follows a link, so links are passed over to leave their targets,
    // perhaps outside this tree, as they are.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // With an error code, a failed removal does not throw out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::Sub(const std::string& relative) const {
  fs::path p = U8Path(path_) / U8Path(relative);
  // Only the parents are made; the last component is left for the caller to create as a file or a
  // folder.
  fs::create_directories(p.parent_path());
  return U8String(p);
}

ScopedDrives::ScopedDrives(std::map<char16_t, std::string> drives)
    : saved_(platform::DriveTable::Instance().Get()) {
  platform::DriveTable::Instance().Set(std::move(drives));
}

ScopedDrives::~ScopedDrives() { platform::DriveTable::Instance().Set(saved_); }

void RemovePath(const std::string& path) {
  fs::path root = U8Path(path);
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is gone still counts as present and is
  // removed.
  fs::file_status status = fs::symlink_status(root, ec);
  if (ec || !fs::exists(status)) return;
  if (fs::is_directory(status)) {
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      if (!it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  }
  if (!fs::is_symlink(status))
    fs::permissions(root, fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(root);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(U8Path(path).parent_path());
  std::ofstream out(U8Path(path), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also leaves the stream in a failed state, so it is reported here too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(U8Path(path), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

#ifdef _WIN32
bool RunningUnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
bool RunningUnderWine() { return false; }
#endif

bool SystemMakesLinks() {
  // The static is initialised once, by the first call, and the probe folder with its link is gone
  // again when the lambda returns.
  static const bool makes = [] {
    TempDir probe;
    return MakeLink(probe.path(), probe.path() + "/link", true);
  }();
  return makes;
}

bool MakeLink(const std::string& target, const std::string& link, bool folder) {
  std::error_code ec;
  if (folder) fs::create_directory_symlink(target, link, ec);
  else fs::create_symlink(target, link, ec);
  // Success needs both: no error reported, and a link really found at that path.
  return !ec && fs::is_symlink(fs::symlink_status(link, ec));
}

}  // namespace testing_support

/*
 * Gives the tests UTF-8 host paths to work with and converts them at the edge: to UTF-16 for
 * library calls, to the file system's own form for streams and times. Attribute bits are set and
 * then read back without going through the index, so a test can compare what an index holds with
 * an independent answer. That pair has one version for Windows and one for extended attributes.
 */
#include "zq_test_util.h"

#ifdef _WIN32
#include "platform/win_types.h"
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/temp_dir.h"
#include "zarquin/host_text.h"

namespace zq_test {

std::u16string U16(const std::string& host) { return zarquin::HostToUtf16(host); }
std::string Host(const std::u16string& text) { return zarquin::Utf16ToHost(text); }

std::string IndexFolder(const std::string& game) {
  return game + "/7a3f09c1e5d84b26a0f3c7e9128d5b64";
}
// The folder and the file stem share one fixed name, and `extension` brings its own dot.
std::string IndexFile(const std::string& game, const char* extension) {
  return IndexFolder(game) + "/7a3f09c1e5d84b26a0f3c7e9128d5b64" + extension;
}

// A failed open leaves `index_` null, so the destructor has nothing to close and the test can
// still read the code from rc().
Opened::Opened(const std::string& path) { rc_ = zq_open_torrent(U16(path).c_str(), &index_); }
Opened::~Opened() {
  if (index_ != nullptr) zq_close_torrent(index_);
}

std::array<uint8_t, 16> Stamp(zarquin::TorrentIndex* index) {
  std::array<uint8_t, 16> stamp{};
  index->GetStamp(stamp.data());
  return stamp;
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(testing_support::U8Path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(testing_support::U8Path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

#ifdef _WIN32
bool SetStoredAttributes(const std::string& path, uint32_t bits) {
  std::wstring wide = platform::win::Wide(path);
  DWORD now = ::GetFileAttributesW(wide.c_str());
  // Adds to the bits already set and clears none.
  return now != INVALID_FILE_ATTRIBUTES && ::SetFileAttributesW(wide.c_str(), now | bits);
}

uint32_t ExpectedFileAttributes(const std::string& path) {
  constexpr DWORD kKept = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x2000;
  DWORD now = ::GetFileAttributesW(platform::win::Wide(path).c_str());
  DWORD bits = now & kKept;
  return bits == 0 ? 0x80 : bits;
}
#else
bool SetStoredAttributes(const std::string& path, uint32_t bits) {
  // Lowest byte first, whatever the host's byte order: 0x2102 is stored as 02 21 00 00.
  uint8_t raw[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                    static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  return ::setxattr(path.c_str(), "user.plexor.attributes", raw, 4, 0) == 0;
}

uint32_t ExpectedFileAttributes(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  uint32_t a = 0;
  // Read-only comes from the mode alone; a stored 0x1 is masked out below, so mode 0644 with
  // stored 0x21 gives 0x20.
  if ((st.st_mode & S_IWUSR) == 0) a |= 0x1;
  uint8_t raw[4] = {};
  // A missing value, or one not exactly four bytes long, counts as no stored bits.
  if (::getxattr(path.c_str(), "user.plexor.attributes", raw, 4) == 4)
    a |= (raw[0] | (raw[1] << 8) | (raw[2] << 16) | (uint32_t{raw[3]} << 24)) &
         (0x2 | 0x4 | 0x20 | 0x100 | 0x2000);
  return a == 0 ? 0x80 : a;
}
#endif

void SetWriteTime(const std::string& path, int64_t seconds) {
  std::filesystem::last_write_time(
      testing_support::U8Path(path), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{seconds}}));
}

int64_t WriteSeconds(const std::string& path) {
  auto sys = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(testing_support::U8Path(path)));
  // Floor, not truncation, so half a second before 1970 gives -1 and not 0.
  return std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
}

}  // namespace zq_test

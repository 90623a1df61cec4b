#include "zq_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "zarquin/host_text.h"

namespace zq_test {

std::u16string U16(const std::string& host) { return zarquin::HostToUtf16(host); }
std::string Host(const std::u16string& text) { return zarquin::Utf16ToHost(text); }

std::string IndexFolder(const std::string& game) {
  return game + "/7a3f09c1e5d84b26a0f3c7e9128d5b64";
}
std::string IndexFile(const std::string& game, const char* extension) {
  return IndexFolder(game) + "/7a3f09c1e5d84b26a0f3c7e9128d5b64" + extension;
}

Opened::Opened(const std::string& path) { rc_ = zq_open_torrent(U16(path).c_str(), &index_); }
Opened::~Opened() {
  if (index_ != nullptr) zq_close_torrent(index_);
}

std::array<uint8_t, 16> Stamp(zarquin::TorrentIndex* index) {
  std::array<uint8_t, 16> stamp{};
  index->GetStamp(stamp.data());
  return stamp;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool SetStoredAttributes(const std::string& path, uint32_t bits) {
  uint8_t raw[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                    static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  return ::setxattr(path.c_str(), "user.plexor.attributes", raw, 4, 0) == 0;
}

void SetWriteTime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

}  // namespace zq_test

// Helpers of the index library's tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zarquin/zarquin.h"

namespace zq_test {

std::u16string U16(const std::string& host);
std::string Host(const std::u16string& text);

// The index folder and files of a game folder (host paths).
std::string IndexFolder(const std::string& game);
std::string IndexFile(const std::string& game, const char* extension);

// An index opened through zq_open_torrent, closed at the end.
class Opened {
 public:
  explicit Opened(const std::string& path);
  ~Opened();
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  uint32_t rc() const { return rc_; }
  zarquin::TorrentIndex* operator->() const { return index_; }
  zarquin::TorrentIndex* get() const { return index_; }

 private:
  zarquin::TorrentIndex* index_ = nullptr;
  uint32_t rc_ = 0;
};

std::array<uint8_t, 16> Stamp(zarquin::TorrentIndex* index);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Sets the attribute bits the engine keeps in the extended attribute; false when the
// file system keeps none.
bool SetStoredAttributes(const std::string& path, uint32_t bits);
void SetWriteTime(const std::string& path, int64_t seconds);
// The write time of a file in whole seconds since 1970.
int64_t WriteSeconds(const std::string& path);
// The attribute bits an index should hold for a file, read by the system's own means:
// the owner's write bit and the stored bits on Linux, the native attributes on Windows.
uint32_t ExpectedFileAttributes(const std::string& path);

}  // namespace zq_test

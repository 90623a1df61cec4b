/*
 * Builds game folders with real indexes and lets tests copy, date and read them back. MakeGame
 * writes the files first and then has the index library describe the folder, CopyGame carries both
 * over with their file times, and ReadTree returns the contents without the index, so that two
 * trees can be compared as plain maps.
 */
#include "support/game_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "index/index_library.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

LibraryRef::LibraryRef() {
  if (!reference_.loaded()) throw std::runtime_error("index library does not load");
}

uint32_t CreateIndex(const std::string& folder, uint64_t game_id) {
  // Held until the call below has returned; its constructor throws when the library is not loaded.
  LibraryRef ref;
  auto api = IndexLibrary();
  std::u16string path = platform::FromUtf8(folder);
  return api.create_torrent(path.c_str(), game_id);
}

void MakeGame(const std::string& folder, const std::map<std::string, std::string>& files,
              uint64_t game_id) {
  fs::create_directories(U8Path(folder));
  for (const auto& [relative, content] : files) WriteFile(folder + "/" + relative, content);
  uint32_t r = CreateIndex(folder, game_id);
  if (r != 0) throw std::runtime_error("creating the index of " + folder + " failed: " + std::to_string(r));
}

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(size, '\0');
  size_t i = 0;
  // Whole 8-byte steps first, then one draw for each byte left over: a size of 11 takes one step
  // and three single draws.
  for (; i + 8 <= size; i += 8) {
    uint64_t v = rng();
    std::memcpy(&out[i], &v, 8);
  }
  for (; i < size; ++i) out[i] = static_cast<char>(rng() & 0xFF);
  return out;
}

std::string RandomBytes(size_t size, const std::string& seed) {
  uint32_t hash = 2166136261u;  // FNV-1a
  // The cast keeps a byte above 127 from being sign-extended before the XOR, and the unsigned
  // product wraps modulo 2^32.
  for (char c : seed) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return RandomBytes(size, hash);
}

void CopyGame(const std::string& from, const std::string& to) {
  fs::create_directories(U8Path(to).parent_path());
  // Files already at the target are overwritten, but files that exist only there stay.
  fs::copy(U8Path(from), U8Path(to),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The copies keep the times of their sources, as a copy by hand would: the index calls
  // a file correct at its own time, and a copy made a second later would not be.
  const fs::path root = U8Path(from);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file()) continue;
    // The relative path finds the copy that belongs to this source file. Folders are skipped
    // above, so their times are not carried over.
    fs::last_write_time(U8Path(to) / fs::relative(it->path(), root), it->last_write_time());
  }
}

#ifdef _WIN32
void SetMtime(const std::string& path, int64_t seconds) {
  std::error_code ec;
  fs::last_write_time(U8Path(path),
                      std::chrono::file_clock::from_sys(
                          std::chrono::sys_seconds{std::chrono::seconds{seconds}}),
                      ec);
}
#else
void SetMtime(const std::string& path, int64_t seconds) {
  // Both times given: some FUSE file systems (exFAT) refuse UTIME_OMIT.
  timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}
#endif

std::map<std::string, std::string> ReadTree(const std::string& folder) {
  std::map<std::string, std::string> out;
  fs::path root = U8Path(folder);
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = U8String(fs::relative(it->path(), root));
    // With position 0, rfind can match only at the start, which makes this a prefix test on the
    // relative path. A matching folder is not entered either, so nothing below it is visited.
    if (rel.rfind(kIndexFolder, 0) == 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out[rel] = ReadFile(U8String(it->path()));
  }
  return out;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, while text that does not start with a number gives 0, not
  // the fallback.
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

}  // namespace testing_support

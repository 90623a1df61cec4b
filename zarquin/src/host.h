// The library's few services of the operating system, behind one OS-neutral interface:
// folder listings, whole reads, the atomic write, folders walked without following links,
// MD5, and the attribute rule shared with the engine's platform layer. host_posix.cpp
// carries them out over POSIX (attributes partly in an extended attribute), host_win32.cpp
// over Win32 (native attributes and handles, MD5 through CNG).
//
// Host paths are bytes: on POSIX the file system's own, on Windows UTF-8 (names that are
// not valid UTF-16 travel as the escapes of zarquin/host_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarquin {

#ifndef _WIN32
// The Windows code for an errno value (host_posix.cpp). The library is a shared object of
// its own that the engine loads at run time and that links nothing of the engine, so it
// keeps this copy of the platform layer's table (platform::ErrorFromErrno); a test holds
// the two equal.
uint32_t ErrorFromErrno(int err);
#endif

enum class HostKind { kFile, kFolder, kOther };  // other: links, reparse points, devices, pipes

struct HostEntry {
  std::string name;
  HostKind kind = HostKind::kOther;
  uint64_t size = 0;            // regular files
  uint32_t attributes = 0;      // Windows bits by the rule below (ListFolder only)
  uint32_t write_seconds = 0;   // modification time, clamped to 32 bits (ListFolder only)
};

// The entries of folder `dir` except "." and "..", each looked at without following links,
// with their Windows attribute bits: 0x10 for a folder; read-only, hidden, system,
// archive, temporary and not-content-indexed as the host keeps them; 0x80 for a file with
// none. On failure `failed` names the host path at fault.
uint32_t ListFolder(const std::string& dir, std::vector<HostEntry>& entries, std::string& failed);

// 0 when `path` is a folder (links followed), kPathNotFound when nothing is there,
// kDirectory when something else is.
uint32_t CheckFolder(const std::string& path);

// Makes the folder `path` when it is missing; 0 when a real folder (not a link) is there
// afterwards, kDirectory when something else is.
uint32_t MakeFolder(const std::string& path);

// A regular file open for reading, closed by the destructor.
class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Opens `path`; with `no_follow` a link in its last element is not followed (and fails).
  // A folder or any other object that is not a regular file opens (where the system
  // lets it) but is not regular(); only a regular file may be read.
  uint32_t Open(const std::string& path, bool no_follow);
  bool regular() const { return regular_; }
  uint64_t size() const { return size_; }
  // Reads exactly `size` bytes at `offset`; a short read is 1392 (the file shrank).
  uint32_t ReadAt(uint64_t offset, size_t size, void* out);
  // Tells the system the file is read front to back (a hint; failures are ignored).
  void HintSequential();

 private:
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
  bool regular_ = false;
};

// An open folder whose entries are reached relative to it, so that a walk never passes
// through a link: a child is entered only when it is a real folder.
class HostFolder {
 public:
  HostFolder() = default;
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  // Opens the folder at `path` as given (links above and at it are followed).
  uint32_t Open(const std::string& path);
  // Opens the entry `name` of `parent`; fails when it is not a real folder.
  uint32_t OpenChild(const HostFolder& parent, const std::string& name);
  // The entries (name and kind only), read before anything is removed.
  uint32_t List(std::vector<HostEntry>& entries);
  // Removes the entry `name`: a file, a link (never what it points to) or other object,
  // or with `folder` an empty folder. A read-only file is removed too. A folder that is
  // not empty gives ERROR_DIR_NOT_EMPTY (145).
  uint32_t Remove(const std::string& name, bool folder);

 private:
  intptr_t handle_ = -1;
  std::string path_;
};

// Writes `data` to `path` through a temporary file in the same folder: written, flushed,
// renamed into place, the folder flushed. On failure the temporary file is removed and
// `path` is untouched.
uint32_t WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size);
// The same for a file made of `count` pieces written back to back, so that a caller whose
// parts lie apart in memory needs no copy of the whole. Without `flush` neither the file
// nor its folder is flushed: for a caller that flushes the file system afterwards. Until
// that flush, a crash may leave `path` empty or cut short, which every reader refuses
// (the header's sizes and the stamp are checked on open).
struct FilePiece {
  const uint8_t* data;
  size_t size;
};
uint32_t WriteFileAtomically(const std::string& path, const FilePiece* pieces, size_t count,
                             bool flush = true);

// MD5 (RFC 1321) by the system's provider: OpenSSL on POSIX, CNG on Windows. One object
// per thread; Start begins a new digest.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  bool Start();
  bool Add(const void* data, size_t size);
  bool Finish(uint8_t digest[16]);

 private:
  void* state_ = nullptr;
};

}  // namespace zarquin

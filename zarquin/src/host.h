// The library's few POSIX services: the errno translation, whole reads, the atomic write,
// and the attribute rule it shares with the engine's platform layer.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarquin {

// The Windows code for an errno value. The library is a shared object of its own that the
// engine loads at run time and that links nothing of the engine, so it keeps this copy of
// the platform layer's table (platform::ErrorFromErrno); a test holds the two equal.
uint32_t ErrorFromErrno(int err);

// Reads exactly `size` bytes at `offset`; a short read is 1392 (the file shrank).
uint32_t ReadExactly(int fd, uint64_t offset, size_t size, void* out);

// Writes `data` to `path` through a temporary file in the same folder: written, flushed,
// renamed into place, the folder flushed. On failure the temporary file is removed and
// `path` is untouched.
uint32_t WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size);
// The same for a file made of `count` pieces written back to back, so that a caller whose
// parts lie apart in memory needs no copy of the whole.
struct FilePiece {
  const uint8_t* data;
  size_t size;
};
uint32_t WriteFileAtomically(const std::string& path, const FilePiece* pieces, size_t count);

// Windows attribute bits of a file or folder, by the engine's rule: 0x10 for a folder,
// read-only (0x1) when the owner may not write a file, the hidden, system, archive,
// temporary and not-content-indexed bits from the extended attribute
// "user.plexor.attributes" (4 bytes, little-endian); 0x80 for a file with none of them.
uint32_t HostAttributes(const std::string& path, const struct stat& st);

// Seconds of a modification time, clamped to the unsigned 32-bit range.
uint32_t WriteTimeSeconds(const struct stat& st);

}  // namespace zarquin

// The index file's checksum: XXH64 with seed 0, from libxxhash. Inlined (XXH_INLINE_ALL), so
// the library links nothing more and the same code builds wherever the header is at hand.
// Checking the block table of a 100 GB game (60 MB) costs a few milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zarquin {

inline uint64_t Checksum64(const void* data, size_t length, uint64_t seed = 0) {
  return XXH64(data, length, seed);
}

}  // namespace zarquin

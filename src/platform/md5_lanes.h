// MD5 of several independent buffers at once.
//
// One MD5 stream is a chain of dependent steps, so a core hashing one block at a time
// leaves most of its vector units idle. Where the processor has AVX2, up to eight buffers
// are hashed side by side, one per 32-bit lane of the vector registers, which multiplies
// the throughput of a core several times over. Elsewhere each buffer goes through
// Md5Buffer. Either way every digest is the plain MD5 of its buffer, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Job {
  const void* data = nullptr;
  uint32_t length = 0;
  uint8_t digest[16] = {};
  bool ok = false;  // as Md5Buffer would answer for the same buffer
};

// The most buffers one Md5Lanes call hashes side by side.
inline constexpr size_t kMd5Lanes = 8;

// Hashes every job (any count; kMd5Lanes at a time). Thread-safe.
void Md5Lanes(Md5Job* jobs, size_t count);

// Whether Md5Lanes uses the vector lanes on this processor (tests name it in their output).
bool Md5LanesVectorised();

// MD5 of several independent buffers at once.
//
// One MD5 stream is a chain of dependent steps, so a core hashing one block at a time
// leaves most of its vector units idle. Where the processor has AVX2, up to eight buffers
// are hashed side by side, one per 32-bit lane of the vector registers; where it has
// AVX-512, sixteen, with a rotation and each round function one instruction each. Either
// multiplies the throughput of a core several times over. Elsewhere each buffer goes
// through Md5Buffer. Every digest is the plain MD5 of its buffer, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Job {
  const void* data = nullptr;
  uint32_t length = 0;
  uint8_t digest[16] = {};
  bool ok = false;  // as Md5Buffer would answer for the same buffer
};

// The ways of hashing a set of buffers, slowest first.
enum class Md5Kernel { kOneStream, kAvx2, kAvx512 };

// The most buffers any kernel hashes side by side.
inline constexpr size_t kMd5MaxLanes = 16;

// Whether this processor (and its system) runs `kernel`.
bool Md5KernelRuns(Md5Kernel kernel);
// The fastest kernel that runs here, chosen once.
Md5Kernel Md5BestKernel();
// The buffers `kernel` hashes side by side (1 for one stream per buffer).
size_t Md5KernelLanes(Md5Kernel kernel);

// Hashes every job (any count) with the best kernel. Thread-safe.
void Md5Lanes(Md5Job* jobs, size_t count);
// The same with the kernel given, which must run here (tests and benchmarks compare them).
void Md5Lanes(Md5Job* jobs, size_t count, Md5Kernel kernel);

#include "platform/md5_lanes.h"

#include <cstring>

#include "platform/md5.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PLEXOR_MD5_LANES 1
#endif

namespace {

// Below this many buffers one OpenSSL stream each is as quick as the lanes.
constexpr size_t kLanesWorthIt = 3;

void OneStream(Md5Job* const jobs[], size_t count) {
  for (size_t i = 0; i < count; ++i)
    jobs[i]->ok = Md5Buffer(jobs[i]->data, jobs[i]->length, jobs[i]->digest);
}

#ifdef PLEXOR_MD5_LANES

// The rounds are written once, on GCC's generic vectors of N 32-bit lanes, and inlined
// into one entry point per instruction set: compiled for AVX-512 the rotations and the
// round functions become one instruction each; for AVX2, two or three.
#define PLEXOR_AVX2 __attribute__((target("avx2")))
#define PLEXOR_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))
#define PLEXOR_INLINE inline __attribute__((always_inline))
// The helpers below take and return vectors wider than the default target's registers;
// they are always inlined into those entry points, so no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

using Vec8 = uint32_t __attribute__((vector_size(32)));
using Vec16 = uint32_t __attribute__((vector_size(64)));

// The sine table of RFC 1321.
constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// The four round functions of RFC 1321.
template <class V>
PLEXOR_INLINE V F(const V& b, const V& c, const V& d) { return d ^ (b & (c ^ d)); }
template <class V>
PLEXOR_INLINE V G(const V& b, const V& c, const V& d) { return c ^ (d & (b ^ c)); }
template <class V>
PLEXOR_INLINE V H(const V& b, const V& c, const V& d) { return b ^ c ^ d; }
template <class V>
PLEXOR_INLINE V I(const V& b, const V& c, const V& d) { return c ^ (b | ~d); }

// a = b + rotl(a + f + m + k, S)
template <int S, class V>
PLEXOR_INLINE void Step(V& a, const V& b, const V& f, const V& m, uint32_t k) {
  V sum = a + m + k + f;
  a = b + ((sum << S) | (sum >> (32 - S)));
}

// One 64-byte chunk of every lane (m: sixteen words of all lanes); a lane whose `active`
// is zero keeps its state.
template <class V>
PLEXOR_INLINE void Compress(V& a0, V& b0, V& c0, V& d0, const V m[16], const V& active) {
  V a = a0, b = b0, c = c0, d = d0;
  for (int i = 0; i < 16; i += 4) {
    Step<7>(a, b, F(b, c, d), m[i], kK[i]);
    Step<12>(d, a, F(a, b, c), m[i + 1], kK[i + 1]);
    Step<17>(c, d, F(d, a, b), m[i + 2], kK[i + 2]);
    Step<22>(b, c, F(c, d, a), m[i + 3], kK[i + 3]);
  }
  for (int i = 16; i < 32; i += 4) {
    Step<5>(a, b, G(b, c, d), m[(5 * i + 1) % 16], kK[i]);
    Step<9>(d, a, G(a, b, c), m[(5 * i + 6) % 16], kK[i + 1]);
    Step<14>(c, d, G(d, a, b), m[(5 * i + 11) % 16], kK[i + 2]);
    Step<20>(b, c, G(c, d, a), m[(5 * i + 16) % 16], kK[i + 3]);
  }
  for (int i = 32; i < 48; i += 4) {
    Step<4>(a, b, H(b, c, d), m[(3 * i + 5) % 16], kK[i]);
    Step<11>(d, a, H(a, b, c), m[(3 * i + 8) % 16], kK[i + 1]);
    Step<16>(c, d, H(d, a, b), m[(3 * i + 11) % 16], kK[i + 2]);
    Step<23>(b, c, H(c, d, a), m[(3 * i + 14) % 16], kK[i + 3]);
  }
  for (int i = 48; i < 64; i += 4) {
    Step<6>(a, b, I(b, c, d), m[(7 * i) % 16], kK[i]);
    Step<10>(d, a, I(a, b, c), m[(7 * i + 7) % 16], kK[i + 1]);
    Step<15>(c, d, I(d, a, b), m[(7 * i + 14) % 16], kK[i + 2]);
    Step<21>(b, c, I(c, d, a), m[(7 * i + 21) % 16], kK[i + 3]);
  }
  a0 += a & active;
  b0 += b & active;
  c0 += c & active;
  d0 += d & active;
}

// Turns eight rows of eight words (row l: words of lane l) into eight words of eight lanes:
// the unpacks and 128-bit swaps of AVX2, spelled as generic shuffles.
PLEXOR_INLINE void Transpose(const Vec8 r[8], Vec8 out[8]) {
  Vec8 t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4) {
    for (int j = 0; j < 2; ++j) {
      u[i + 2 * j] = __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[i + 2 * j + 1] =
          __builtin_shufflevector(t[i + j], t[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  }
  for (int w = 0; w < 4; ++w) {
    out[w] = __builtin_shufflevector(u[w], u[w + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    out[w + 4] = __builtin_shufflevector(u[w], u[w + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The 64-byte chunks of eight lanes, as sixteen words of eight lanes.
PLEXOR_INLINE void LoadChunks(const uint8_t* const chunk[8], Vec8 m[16]) {
  for (int half = 0; half < 2; ++half) {
    Vec8 rows[8];
    for (int l = 0; l < 8; ++l) std::memcpy(&rows[l], chunk[l] + 32 * half, sizeof rows[l]);
    Transpose(rows, m + 8 * half);
  }
}

PLEXOR_INLINE void LoadChunks(const uint8_t* const chunk[16], Vec16 m[16]) {
  Vec8 low[16], high[16];
  LoadChunks(chunk, low);
  LoadChunks(chunk + 8, high);
  for (int w = 0; w < 16; ++w)
    m[w] = __builtin_shufflevector(low[w], high[w], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                   13, 14, 15);
}

// One lane's buffer as a sequence of 64-byte chunks: the whole chunks of the data, then
// one or two chunks of its last bytes, the padding and the length in bits.
struct Lane {
  const uint8_t* data = nullptr;
  uint32_t whole = 0;   // chunks read straight from the data
  uint32_t chunks = 0;  // all chunks, the padded tail included (0: an idle lane)
  alignas(32) uint8_t tail[128] = {};

  void Set(const void* buffer, uint32_t length) {
    data = static_cast<const uint8_t*>(buffer);
    whole = length / 64;
    chunks = (length + 8) / 64 + 1;
    uint32_t rest = length % 64;
    std::memcpy(tail, data + static_cast<size_t>(whole) * 64, rest);
    tail[rest] = 0x80;
    std::memset(tail + rest + 1, 0, sizeof tail - rest - 1);
    uint64_t bits = static_cast<uint64_t>(length) * 8;
    uint8_t* end = tail + static_cast<size_t>(chunks - whole) * 64 - 8;
    for (int i = 0; i < 8; ++i) end[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  const uint8_t* Chunk(uint32_t k, const uint8_t* idle) const {
    if (k < whole) return data + static_cast<size_t>(k) * 64;
    if (k < chunks) return tail + static_cast<size_t>(k - whole) * 64;
    return idle;
  }
};

// Hashes 1 to N jobs, each with data and a length above zero, one per lane of V.
template <size_t N, class V>
PLEXOR_INLINE void HashLanes(Md5Job* const jobs[], size_t count) {
  static const uint8_t kIdle[64] = {};
  Lane lanes[N];
  uint32_t most = 0;
  V chunks = {};
  for (size_t l = 0; l < count; ++l) {
    lanes[l].Set(jobs[l]->data, jobs[l]->length);
    chunks[l] = lanes[l].chunks;
    if (lanes[l].chunks > most) most = lanes[l].chunks;
  }
  V a = V{} + 0x67452301u, b = V{} + 0xefcdab89u, c = V{} + 0x98badcfeu, d = V{} + 0x10325476u;
  for (uint32_t k = 0; k < most; ++k) {
    const uint8_t* chunk[N];
    for (size_t l = 0; l < N; ++l) chunk[l] = lanes[l].Chunk(k, kIdle);
    V m[16];
    LoadChunks(chunk, m);
    // All ones in a lane whose buffer still has chunk k.
    V active = (V)(chunks > k);
    Compress(a, b, c, d, m, active);
  }
  const V words[4] = {a, b, c, d};
  for (size_t l = 0; l < count; ++l) {
    for (int w = 0; w < 4; ++w)
      for (int i = 0; i < 4; ++i)
        jobs[l]->digest[4 * w + i] = static_cast<uint8_t>(words[w][l] >> (8 * i));
    static const uint8_t kZero[16] = {};
    jobs[l]->ok = std::memcmp(jobs[l]->digest, kZero, 16) != 0;
  }
}

PLEXOR_AVX2 void HashLanesAvx2(Md5Job* const jobs[], size_t count) {
  HashLanes<8, Vec8>(jobs, count);
}

// Eight jobs or fewer go in 256-bit registers, which hash them faster than half-empty
// 512-bit ones would.
PLEXOR_AVX512 void HashLanesAvx512(Md5Job* const jobs[], size_t count) {
  if (count <= 8) {
    HashLanes<8, Vec8>(jobs, count);
  } else {
    HashLanes<16, Vec16>(jobs, count);
  }
}

#endif  // PLEXOR_MD5_LANES

Md5Kernel FindBestKernel() {
  if (Md5KernelRuns(Md5Kernel::kAvx512)) return Md5Kernel::kAvx512;
  if (Md5KernelRuns(Md5Kernel::kAvx2)) return Md5Kernel::kAvx2;
  return Md5Kernel::kOneStream;
}

}  // namespace

bool Md5KernelRuns(Md5Kernel kernel) {
  switch (kernel) {
    case Md5Kernel::kOneStream:
      return true;
#ifdef PLEXOR_MD5_LANES
    case Md5Kernel::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Md5Kernel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

Md5Kernel Md5BestKernel() {
  static const Md5Kernel best = FindBestKernel();
  return best;
}

size_t Md5KernelLanes(Md5Kernel kernel) {
  switch (kernel) {
    case Md5Kernel::kAvx2:
      return 8;
    case Md5Kernel::kAvx512:
      return 16;
    default:
      return 1;
  }
}

void Md5Lanes(Md5Job* jobs, size_t count) { Md5Lanes(jobs, count, Md5BestKernel()); }

void Md5Lanes(Md5Job* jobs, size_t count, Md5Kernel kernel) {
  const size_t lanes = Md5KernelLanes(kernel);
  Md5Job* group[kMd5MaxLanes];
  size_t n = 0;
  auto flush = [&] {
#ifdef PLEXOR_MD5_LANES
    if (n >= kLanesWorthIt && kernel == Md5Kernel::kAvx512) {
      HashLanesAvx512(group, n);
    } else if (n >= kLanesWorthIt && kernel == Md5Kernel::kAvx2) {
      HashLanesAvx2(group, n);
    } else {
      OneStream(group, n);
    }
#else
    OneStream(group, n);
#endif
    n = 0;
  };
  for (size_t i = 0; i < count; ++i) {
    Md5Job& job = jobs[i];
    if (job.data == nullptr || job.length == 0) {
      // Md5Buffer's answer: nothing hashed, a zero digest.
      std::memset(job.digest, 0, 16);
      job.ok = false;
      continue;
    }
    group[n++] = &job;
    if (n == lanes) flush();
  }
  flush();
}

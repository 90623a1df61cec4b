#include "platform/md5_lanes.h"

#include <cstring>

#include "platform/md5.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PLEXOR_MD5_LANES 1
#endif

namespace {

// Below this many buffers one OpenSSL stream each is as quick as the lanes.
constexpr size_t kLanesWorthIt = 3;

bool DigestIsZero(const uint8_t* digest) {
  static const uint8_t kZero[16] = {};
  return std::memcmp(digest, kZero, 16) == 0;
}

void HashOneByOne(Md5Job* jobs, size_t count) {
  for (size_t i = 0; i < count; ++i)
    jobs[i].ok = Md5Buffer(jobs[i].data, jobs[i].length, jobs[i].digest);
}

#ifdef PLEXOR_MD5_LANES

#define PLEXOR_AVX2 __attribute__((target("avx2")))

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

template <int S>
PLEXOR_AVX2 inline __m256i Rotl(__m256i x) {
  return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
}

PLEXOR_AVX2 inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }

// The four round functions of RFC 1321.
PLEXOR_AVX2 inline __m256i F(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
PLEXOR_AVX2 inline __m256i G(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
}
PLEXOR_AVX2 inline __m256i H(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(b, _mm256_xor_si256(c, d));
}
PLEXOR_AVX2 inline __m256i I(__m256i b, __m256i c, __m256i d) {
  const __m256i ones = _mm256_set1_epi32(-1);
  return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones)));
}

// a = b + rotl(a + f + m + k, S)
template <int S>
PLEXOR_AVX2 inline void Step(__m256i& a, __m256i b, __m256i f, __m256i m, uint32_t k) {
  __m256i sum = Add(Add(a, f), Add(m, _mm256_set1_epi32(static_cast<int>(k))));
  a = Add(b, Rotl<S>(sum));
}

// Turns eight rows of eight words (row l: words of lane l) into eight words of eight lanes.
PLEXOR_AVX2 inline void Transpose(const __m256i r[8], __m256i out[8]) {
  __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  out[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  out[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  out[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  out[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  out[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  out[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  out[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  out[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The 64-byte chunk of each lane, as sixteen words of eight lanes.
PLEXOR_AVX2 inline void LoadChunks(const uint8_t* const chunk[8], __m256i m[16]) {
  for (int half = 0; half < 2; ++half) {
    __m256i rows[8];
    for (int l = 0; l < 8; ++l)
      rows[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk[l] + 32 * half));
    Transpose(rows, m + 8 * half);
  }
}

PLEXOR_AVX2 inline void Compress(__m256i& a0, __m256i& b0, __m256i& c0, __m256i& d0,
                                 const __m256i m[16], __m256i active) {
  __m256i a = a0, b = b0, c = c0, d = d0;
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
  // A lane whose buffer has ended keeps its state.
  a0 = _mm256_blendv_epi8(a0, Add(a0, a), active);
  b0 = _mm256_blendv_epi8(b0, Add(b0, b), active);
  c0 = _mm256_blendv_epi8(c0, Add(c0, c), active);
  d0 = _mm256_blendv_epi8(d0, Add(d0, d), active);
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

// Hashes 1 to 8 jobs, each with data and a length above zero, one per lane.
PLEXOR_AVX2 void HashLanes(Md5Job* const jobs[], size_t count) {
  alignas(32) static const uint8_t kIdle[64] = {};
  Lane lanes[8];
  uint32_t most = 0;
  alignas(32) int32_t chunks[8] = {};
  for (size_t l = 0; l < count; ++l) {
    lanes[l].Set(jobs[l]->data, jobs[l]->length);
    chunks[l] = static_cast<int32_t>(lanes[l].chunks);
    if (lanes[l].chunks > most) most = lanes[l].chunks;
  }
  __m256i a = _mm256_set1_epi32(0x67452301);
  __m256i b = _mm256_set1_epi32(static_cast<int>(0xefcdab89));
  __m256i c = _mm256_set1_epi32(static_cast<int>(0x98badcfe));
  __m256i d = _mm256_set1_epi32(0x10325476);
  const __m256i lane_chunks = _mm256_load_si256(reinterpret_cast<const __m256i*>(chunks));
  for (uint32_t k = 0; k < most; ++k) {
    const uint8_t* chunk[8];
    for (size_t l = 0; l < 8; ++l) chunk[l] = lanes[l].Chunk(k, kIdle);
    __m256i m[16];
    LoadChunks(chunk, m);
    __m256i active = _mm256_cmpgt_epi32(lane_chunks, _mm256_set1_epi32(static_cast<int>(k)));
    Compress(a, b, c, d, m, active);
  }
  alignas(32) uint32_t words[4][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[0]), a);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[1]), b);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[2]), c);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[3]), d);
  for (size_t l = 0; l < count; ++l) {
    for (int w = 0; w < 4; ++w)
      for (int i = 0; i < 4; ++i)
        jobs[l]->digest[4 * w + i] = static_cast<uint8_t>(words[w][l] >> (8 * i));
    jobs[l]->ok = !DigestIsZero(jobs[l]->digest);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif  // PLEXOR_MD5_LANES

}  // namespace

bool Md5LanesVectorised() {
#ifdef PLEXOR_MD5_LANES
  return HasAvx2();
#else
  return false;
#endif
}

void Md5Lanes(Md5Job* jobs, size_t count) {
#ifdef PLEXOR_MD5_LANES
  if (HasAvx2()) {
    Md5Job* group[kMd5Lanes];
    size_t n = 0;
    auto flush = [&] {
      if (n >= kLanesWorthIt) {
        HashLanes(group, n);
      } else {
        for (size_t i = 0; i < n; ++i)
          group[i]->ok = Md5Buffer(group[i]->data, group[i]->length, group[i]->digest);
      }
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
      if (n == kMd5Lanes) flush();
    }
    flush();
    return;
  }
#endif
  HashOneByOne(jobs, count);
}

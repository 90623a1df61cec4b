/*
 * Computes the MD5 digest of one memory block through Windows CNG. The calls share one algorithm
 * provider: PrepareMd5 opens it ahead of time, or else the first Md5Buffer to need it does.
 */
#include "platform/md5.h"

#include <cstring>

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"
#include <bcrypt.h>

namespace {
// The CNG provider, opened once per process; thread-safe for hashing.
BCRYPT_ALG_HANDLE Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    // A failed open is kept as null: the initializer runs once, so later calls of Md5Buffer return
    // false without trying again.
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
      h = nullptr;
    return h;
  }();
  return provider;
}
}  // namespace

void PrepareMd5() { Provider(); }

bool Md5Buffer(const void* data, uint32_t length, uint8_t* digest) {
  std::memset(digest, 0, 16);
  if (data == nullptr || length == 0) return false;
  BCRYPT_ALG_HANDLE provider = Provider();
  if (provider == nullptr) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
    return false;
  bool ok = BCRYPT_SUCCESS(::BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)),
                                            length, 0)) &&
            BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, 16, 0));
  ::BCryptDestroyHash(hash);
  if (!ok) {
    std::memset(digest, 0, 16);
    return false;
  }
  static const uint8_t kZero[16] = {};
  // Zeros stand for failure, so true comes only with a digest that has a nonzero byte.
  return std::memcmp(digest, kZero, 16) != 0;
}

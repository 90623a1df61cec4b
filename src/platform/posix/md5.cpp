#include "platform/md5.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

// The MD5 implementation, fetched once per process.
const EVP_MD* Md5() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}

// One reusable context per thread: hashing runs on several threads at once.
struct ContextHolder {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~ContextHolder() { EVP_MD_CTX_free(ctx); }
};

}  // namespace

void PrepareMd5() { Md5(); }

bool Md5Buffer(const void* data, uint32_t length, uint8_t* digest) {
  std::memset(digest, 0, 16);
  if (data == nullptr || length == 0) return false;
  thread_local ContextHolder holder;
  const EVP_MD* md = Md5();
  if (md == nullptr || holder.ctx == nullptr) return false;
  unsigned int out_len = 0;
  if (EVP_DigestInit_ex(holder.ctx, md, nullptr) != 1 ||
      EVP_DigestUpdate(holder.ctx, data, length) != 1 ||
      EVP_DigestFinal_ex(holder.ctx, digest, &out_len) != 1 || out_len != 16) {
    std::memset(digest, 0, 16);
    return false;
  }
  static const uint8_t kZero[16] = {};
  return std::memcmp(digest, kZero, 16) != 0;
}

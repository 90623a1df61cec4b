// MD5 (RFC 1321) through OpenSSL's EVP interface.
#pragma once

#include <cstdint>

// Writes the MD5 digest of `length` bytes at `data` to `digest` (16 bytes), which is first
// zero-filled. False without hashing for a null pointer or a length of 0; false also when
// the digest comes out as 16 zero bytes. Thread-safe.
bool Md5Buffer(const void* data, uint32_t length, uint8_t* digest);

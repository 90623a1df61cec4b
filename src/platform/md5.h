// MD5 (RFC 1321) through OpenSSL's EVP interface.
#pragma once

#include <cstdint>

// Writes the MD5 digest of `length` bytes at `data` to `digest` (16 bytes), which is first
// zero-filled. False without hashing for a null pointer or a length of 0; false also when
// the digest comes out as 16 zero bytes. Thread-safe.
bool Md5Buffer(const void* data, uint32_t length, uint8_t* digest);

// Makes the implementation ready (the first use loads and looks it up, a few milliseconds),
// so that a thread with time to spare pays for it rather than the first hash of a copy.
// Thread-safe; any number of times.
void PrepareMd5();

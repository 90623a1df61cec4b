// The attribute bits of files and folders as the engine sees them, shared by the Win32
// calls by path (files.cpp) and through an open file (file_handle.cpp).
#pragma once

#include <cstdint>

#include "platform/win32/win.h"

namespace platform::win {

// The bits the engine reads and sets; the others (compressed, sparse, ...) are the file
// system's own business.
inline constexpr DWORD kEngineBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The engine's attributes of an entry whose native ones are `native`.
inline uint32_t EngineAttributes(DWORD native) {
  if (native & FILE_ATTRIBUTE_DIRECTORY)
    return FILE_ATTRIBUTE_DIRECTORY | (native & kEngineBits & ~FILE_ATTRIBUTE_READONLY);
  uint32_t bits = native & kEngineBits;
  return bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
}

// The bits to give an entry that has the native attributes `now` so that it carries the
// engine's `attributes` (FILE_ATTRIBUTE_NORMAL: none), keeping the bits the engine does
// not own; a folder keeps its read-only bit (as on Linux). 0 when no bit is left.
inline DWORD NativeAttributesFor(DWORD now, uint32_t attributes) {
  if (attributes == FILE_ATTRIBUTE_NORMAL) attributes = 0;
  DWORD wanted = attributes & kEngineBits;
  if (now & FILE_ATTRIBUTE_DIRECTORY) wanted = (wanted & ~FILE_ATTRIBUTE_READONLY) |
                                               (now & FILE_ATTRIBUTE_READONLY);
  DWORD kept = now & ~kEngineBits & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
  return wanted | kept;
}

// Whether an entry with the native attributes `now` already carries `next` (as
// NativeAttributesFor gives it).
inline bool HasAttributes(DWORD now, DWORD next) {
  return (now & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL)) == next;
}

}  // namespace platform::win

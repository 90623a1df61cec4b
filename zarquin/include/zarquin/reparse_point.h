// Which Windows reparse points are links. Windows marks every entry that carries a reparse
// point with FILE_ATTRIBUTE_REPARSE_POINT, whatever its tag: symbolic links and junctions,
// but also a file whose data a server's deduplication keeps in its chunk store, or a
// cloud placeholder. Only a name surrogate (a tag that stands for another name: symbolic
// links, junctions and mount points, the Linux subsystem's links, ...) is a link, never
// read or written through. Any other reparse point is the file or folder it looks like, read,
// compared and written as one; replacing it on every sync would undo the deduplication.
//
// The tag comes from WIN32_FIND_DATAW.dwReserved0 of a listing or from FILE_ATTRIBUTE_TAG_INFO
// of an open handle. Shared by the index library and the engine's platform layer, which must
// agree on it; header-only so that neither links the other, and free of <windows.h> so that
// every build tests it.
#pragma once

#include <cstdint>

namespace zarquin {

inline constexpr uint32_t kAttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

// Tags named by the tests and the comments; the rule below reads only the tag's bits.
inline constexpr uint32_t kTagMountPoint = 0xA0000003;  // junctions and mounted volumes
inline constexpr uint32_t kTagSymlink = 0xA000000C;
inline constexpr uint32_t kTagDedup = 0x80000013;
inline constexpr uint32_t kTagCloud = 0x9000001A;       // and 0x9000101A..0x9000F01A

// A name surrogate (the tag's bit 29, IsReparseTagNameSurrogate) is a link. Windows never
// gives the tag 0: it stands for a tag that could not be read (Wine shows a folder that is
// a link on the Linux side as a reparse point without a tag), which counts as a link, so
// that nothing is ever written through an entry whose kind is not known.
constexpr bool IsLinkReparseTag(uint32_t tag) {
  return tag == 0 || (tag & 0x20000000u) != 0;
}

// True when an entry with the attributes `attributes` and the reparse tag `tag` (read only
// when the attributes carry the reparse bit) is a link.
constexpr bool IsLinkEntry(uint32_t attributes, uint32_t tag) {
  return (attributes & kAttributeReparsePoint) != 0 && IsLinkReparseTag(tag);
}

}  // namespace zarquin

// Which reparse points are links, and which are the files and folders they look like. Wine
// (8.0) makes no reparse point at all (FSCTL_SET_REPARSE_POINT is not supported, and
// CreateSymbolicLinkW makes nothing), so no deduplicated file or cloud placeholder can be
// put on a disk here: the rule that the library and the platform layer both read is tested
// directly, tag by tag. On Windows the tags are checked against the system's own names and
// its IsReparseTagNameSurrogate.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>

#include "zarquin/reparse_point.h"

namespace {

struct TagCase {
  const char* name;
  uint32_t tag;
  bool link;
};

constexpr TagCase kTags[] = {
    {"symbolic link", 0xA000000C, true},
    {"junction or mount point", 0xA0000003, true},
    {"Linux subsystem link", 0xA000001D, true},
    {"container link (WCI_LINK)", 0xA0000027, true},
    {"a name surrogate of another maker", 0x20000042, true},
    {"no tag read (0)", 0, true},
    {"deduplicated file", 0x80000013, false},
    {"cloud placeholder", 0x9000001A, false},
    {"cloud placeholder CLOUD_1", 0x9000101A, false},
    {"cloud placeholder CLOUD_F", 0x9000F01A, false},
    {"hierarchical storage (HSM)", 0xC0000004, false},
    {"single-instance storage (SIS)", 0x80000007, false},
    {"WIM boot file", 0x80000008, false},
    {"projected file system", 0x9000001C, false},
    {"NFS share entry", 0x80000014, false},
    {"app execution alias", 0x8000001B, false},
};

TEST(ReparsePoint, OnlyNameSurrogatesAreLinks) {
  for (const TagCase& c : kTags) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zarquin::IsLinkReparseTag(c.tag), c.link);
#ifdef _WIN32
    if (c.tag != 0) {
      EXPECT_EQ(IsReparseTagNameSurrogate(c.tag) != 0, c.link);
    }
#endif
  }
#ifdef _WIN32
  EXPECT_EQ(zarquin::kTagSymlink, IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(zarquin::kTagMountPoint, IO_REPARSE_TAG_MOUNT_POINT);
  EXPECT_EQ(zarquin::kTagDedup, IO_REPARSE_TAG_DEDUP);
  EXPECT_EQ(zarquin::kTagCloud, IO_REPARSE_TAG_CLOUD);
  EXPECT_EQ(zarquin::kAttributeReparsePoint, static_cast<uint32_t>(FILE_ATTRIBUTE_REPARSE_POINT));
#endif
}

// The tag counts only where the attributes carry the reparse bit: a file or folder without
// one is never a link, whatever a listing leaves in its tag field.
TEST(ReparsePoint, AnEntryIsALinkOnlyWithTheReparseBitAndALinkTag) {
  constexpr uint32_t kFile = 0x20, kFolder = 0x10, kReparse = 0x400;
  const struct {
    const char* name;
    uint32_t attributes, tag;
    bool link;
  } cases[] = {
      {"plain file", kFile, 0, false},
      {"plain folder with a stale tag field", kFolder, zarquin::kTagSymlink, false},
      {"symbolic link to a file", kFile | kReparse, zarquin::kTagSymlink, true},
      {"junction", kFolder | kReparse, zarquin::kTagMountPoint, true},
      {"deduplicated file", kFile | kReparse, zarquin::kTagDedup, false},
      {"cloud placeholder folder", kFolder | kReparse, zarquin::kTagCloud, false},
      {"reparse point whose tag could not be read", kFolder | kReparse, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(zarquin::IsLinkEntry(c.attributes, c.tag), c.link) << c.name;
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/fault_hook.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "support/temp_dir.h"

using testing_support::ScopedDrives;
using testing_support::TempDir;

TEST(FileHandle, OpenClosesFirstFileAndFailedOpenLeavesItClosed) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  testing_support::WriteFile(dir.path() + "/one", "1111");
  testing_support::WriteFile(dir.path() + "/two", "22");
  FileHandle h;
  ASSERT_TRUE(h.Open(u"D:\\one", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
  // The second open closes the first file first: one close, before the open.
  std::vector<platform::SysOp> calls;
  platform::SetFaultHook([&](platform::SysOp op, const char*, int) {
    if (op == platform::SysOp::Close || op == platform::SysOp::Open) calls.push_back(op);
    return 0;
  });
  bool reopened = h.Open(u"D:\\two", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  platform::SetFaultHook(nullptr);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(h.path, u"D:\\two");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], platform::SysOp::Close);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), platform::SysOp::Close), 1);
  uint64_t size = 0;
  ASSERT_TRUE(h.GetSize(size));
  EXPECT_EQ(size, 2u);

  EXPECT_FALSE(h.Open(u"D:\\missing", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
  EXPECT_FALSE(h.IsValid());
  EXPECT_TRUE(h.path.empty());
  EXPECT_EQ(h.last_error, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(h.Open(u"D:\\", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
  EXPECT_EQ(h.last_error, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(h.Open(u"Q:\\x", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
  EXPECT_EQ(h.last_error, ERROR_PATH_NOT_FOUND);
}

TEST(FileHandle, PositionedWriteReadSizeAndTimes) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  FileHandle h;
  ASSERT_TRUE(h.Open(u"D:\\f", GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, 0));
  ASSERT_EQ(h.Write(10, std::as_bytes(std::span("abc", 3))), 0u);
  ASSERT_TRUE(h.SetEndOfFile(20));
  FileTime t = kUnixEpochAsFileTime + 1000ULL * 10000000ULL;
  ASSERT_TRUE(h.SetTimes(&t, &t, &t));
  h.Close();
  ASSERT_TRUE(h.Open(u"D:\\f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
  std::byte buf[32] = {};
  size_t n = 0;
  ASSERT_EQ(h.Read(8, buf, n), 0u);
  EXPECT_EQ(n, 12u);  // short only at the end of the file
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf) + 2, 3), "abc");
  FileTime w = 0;
  ASSERT_TRUE(h.GetTimes(nullptr, nullptr, &w));
  EXPECT_EQ(w, t);
}

// A transfer that fails gives the failure's code, the same as last_error; a read that
// fails reports no bytes.
TEST(FileHandle, FailedTransfersReturnTheirCode) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  testing_support::WriteFile(dir.path() + "/f", std::string(100, 'f'));
  struct Case {
    const char* name;
    platform::SysOp op;
    int fault;
    WinError code;
  } cases[] = {
      {"read EIO", platform::SysOp::Read, EIO, ERROR_IO_DEVICE},
      {"write ENOSPC", platform::SysOp::Write, ENOSPC, ERROR_DISK_FULL},
      {"write EACCES", platform::SysOp::Write, EACCES, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle h;
    ASSERT_TRUE(h.Open(u"D:\\f", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                       OPEN_EXISTING, 0));
    platform::SetFaultHook([&](platform::SysOp op, const char*, int) {
      return op == c.op ? c.fault : 0;
    });
    std::byte buf[16] = {};
    size_t n = 99;
    WinError code = c.op == platform::SysOp::Read ? h.Read(0, buf, n)
                                                  : h.Write(0, std::span<const std::byte>(buf));
    platform::SetFaultHook(nullptr);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(h.last_error, c.code);
    if (c.op == platform::SysOp::Read) {
      EXPECT_EQ(n, 0u);
    }
  }
  FileHandle closed;
  std::byte buf[4] = {};
  size_t n = 0;
  EXPECT_NE(closed.Read(0, buf, n), 0u);
  EXPECT_NE(closed.Write(0, std::span<const std::byte>(buf)), 0u);
  EXPECT_EQ(testing_support::ReadFile(dir.path() + "/f"), std::string(100, 'f'));
}

// Attributes set through an open file end as the same attributes set by path would, and
// `kept` tells what the file really has (what a look by path then says): less than asked
// where the file system keeps no extended attributes, and a failure to set them is a
// failure, not a quiet success. Wine reports the archive bit on every file, whatever was
// set: there the other bits are compared.
TEST(FileHandle, AttributesSetThroughTheHandleAndWhatWasKept) {
  const bool wine = testing_support::RunningUnderWine();
  auto compared = [wine](uint32_t attributes) {
    if (!wine) return attributes;
    attributes &= ~uint32_t{FILE_ATTRIBUTE_ARCHIVE};
    return attributes == 0 ? uint32_t{FILE_ATTRIBUTE_NORMAL} : attributes;
  };
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  struct Case {
    const char* name;
    uint32_t disposition;
    uint32_t attributes;
    int xattr_fault;  // errno for every extended-attribute call, 0 for none
    bool ok;
    uint32_t kept;
  } cases[] = {
      {"new, plain", CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0, true, FILE_ATTRIBUTE_NORMAL},
      {"new, hidden and read-only", CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
       0, true, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
      {"existing, archive", OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, 0, true, FILE_ATTRIBUTE_ARCHIVE},
      {"existing, back to plain", OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0, true,
       FILE_ATTRIBUTE_NORMAL},
#ifndef _WIN32  // the bits Windows keeps itself are in an extended attribute on Linux
      {"no extended attributes there", OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, ENOTSUP, true,
       FILE_ATTRIBUTE_NORMAL},
      {"extended attribute fails", OPEN_ALWAYS, FILE_ATTRIBUTE_SYSTEM, EIO, false, 0},
#endif
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each new file; the existing ones share one file, state carried on.
    std::u16string path = c.disposition == CREATE_NEW
                              ? u"D:\\new" + std::u16string(1, static_cast<char16_t>(u'a' + n++))
                              : u"D:\\existing";
    FileHandle h;
    ASSERT_TRUE(h.Open(path, GENERIC_WRITE, FILE_SHARE_READ, c.disposition, 0));
    const int fault = c.xattr_fault;
    if (fault != 0) {
      platform::SetFaultHook([fault](platform::SysOp op, const char*, int) {
        return op == platform::SysOp::Xattr ? fault : 0;
      });
    }
    uint32_t kept = 0;
    bool ok = h.SetAttributes(c.attributes, &kept);
    platform::SetFaultHook(nullptr);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(h.last_error, ERROR_IO_DEVICE);
      continue;
    }
    EXPECT_EQ(compared(kept), compared(c.kept));
    h.Close();
    EXPECT_EQ(platform::GetFileAttributes(path), kept);
    if (c.attributes & FILE_ATTRIBUTE_READONLY) {  // so that the next case may open it
      ASSERT_EQ(platform::SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL), 0u);
    }
  }
}

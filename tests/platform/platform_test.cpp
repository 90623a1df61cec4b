#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "platform/entries.h"
#include "platform/errors.h"
#include "platform/fault_hook.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/md5_lanes.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/time_util.h"
#include "support/temp_dir.h"
#include "zarquin/host_text.h"

using testing_support::ScopedDrives;
using testing_support::TempDir;

TEST(Text, IsUtf8Table) {
  struct Case {
    std::string bytes;
    bool expected;
  } cases[] = {
      {"", false},          {"abc", false},           {"\xC3\xA9", true},
      {"\xC3", false},      {"\xE4\xB8" "A", false},  {"\xD6\xD0", false},
      {"\x80", false},      {"\xE4\xB8\xAD", true},   {"\xF8\x88\x80\x80\x80", true},
      {"\xFC\x84\x80\x80\x80\x80", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.expected) << c.bytes;
}

TEST(Text, ToWideDecodesUtf8AndCodePage936) {
  EXPECT_EQ(ToWide(""), u"");
  EXPECT_EQ(ToWide("abc"), u"abc");
  EXPECT_EQ(ToWide("\xE4\xB8\xAD"), u"中");
  EXPECT_EQ(ToWide("\xD6\xD0"), u"中");  // the same character in code page 936
  EXPECT_EQ(ToWide("\xD6"), u"");         // cut off: does not decode completely
}

TEST(Text, HostFormKeepsEveryUnitAroundAsciiRuns) {
  // Runs of ASCII are narrowed and widened in bulk: whatever stands before, between and
  // after them must come out as it would one unit at a time, and back again unchanged.
  struct Case {
    std::u16string text;
    std::string host;
  } cases[] = {
      {u"", ""},
      {u"data\\f0.dat", "data\\f0.dat"},
      {u"中", "\xE4\xB8\xAD"},
      {u"a中b", "a\xE4\xB8\xAD" "b"},
      {u"中文.pak", "\xE4\xB8\xAD\xE6\x96\x87.pak"},
      {u"x\u00e9", "x\xC3\xA9"},
      {std::u16string(u"a") + char16_t(0xDCFF) + u"b", "a\xFF" "b"},  // an escaped raw byte
      {u"\U0001F600z", "\xF0\x9F\x98\x80z"},                         // a surrogate pair
      {std::u16string(u"q") + char16_t(0xD800), "q\xEF\xBF\xBD"},     // a lone high surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zarquin::Utf16ToHost(c.text), c.host) << c.host;
    std::string appended = "/root/";
    zarquin::AppendUtf16AsHost(c.text, appended);
    EXPECT_EQ(appended, "/root/" + c.host);
    if (c.host.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(zarquin::HostToUtf16(c.host), c.text) << c.host;
    }
  }
}

TEST(Time, TimeToFileTime) {
  FileTime ft = 0;
  ASSERT_TRUE(TimeToFileTime(0, ft));
  EXPECT_EQ(ft, kUnixEpochAsFileTime);
  ASSERT_TRUE(TimeToFileTime(86399, ft));
  EXPECT_EQ(ft, kUnixEpochAsFileTime + 86399ULL * 10000000ULL);
  ASSERT_TRUE(TimeToFileTime(4294967295LL, ft));
  EXPECT_EQ(platform::UnixSecondsFromFileTime(ft), 4294967295LL);
  EXPECT_FALSE(TimeToFileTime(-20000000000LL, ft));  // before 1601
}

TEST(Md5, Rfc1321Suite) {
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    uint8_t digest[16];
    ASSERT_TRUE(Md5Buffer(c.text, static_cast<uint32_t>(std::strlen(c.text)), digest));
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(hex, c.hex) << c.text;
  }
}

TEST(Md5, NullAndEmptyLeaveZeros) {
  uint8_t digest[16];
  std::memset(digest, 0xAB, sizeof digest);
  EXPECT_FALSE(Md5Buffer(nullptr, 10, digest));
  for (uint8_t b : digest) EXPECT_EQ(b, 0);
  std::memset(digest, 0xAB, sizeof digest);
  EXPECT_FALSE(Md5Buffer("x", 0, digest));
  for (uint8_t b : digest) EXPECT_EQ(b, 0);
}

// Each way of hashing side by side must give each buffer exactly the digest one OpenSSL
// stream gives it: lengths around the padding's edges (55/56/63/64/65 bytes), whole and
// cut blocks, every group size from one buffer to more than one full set of lanes (for
// AVX-512, sets of up to eight take the narrower registers), buffers of different
// lengths side by side (a lane that ends early must keep its digest while the others go
// on), and the empty and null buffers among them.
class Md5Kernels : public ::testing::TestWithParam<Md5Kernel> {};

TEST_P(Md5Kernels, LanesMatchOneStreamPerBuffer) {
  if (!Md5KernelRuns(GetParam())) GTEST_SKIP() << "this processor lacks the instructions";
  const uint32_t lengths[] = {1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000,
                              4095, 32767, 32768, 0, 7, 100, 8192, 20000};
  std::vector<uint8_t> data(32768 + 64);
  uint32_t seed = 16;
  for (auto& byte : data) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const size_t total = std::size(lengths);
  static_assert(std::size(lengths) > kMd5MaxLanes + 3, "a second set of lanes is hashed too");
  for (size_t count = 1; count <= total; ++count) {
    std::vector<Md5Job> jobs(count);
    for (size_t i = 0; i < count; ++i) {
      // Different offsets: no two lanes hash the same bytes.
      jobs[i].data = data.data() + (i * 7) % 64;
      jobs[i].length = lengths[(i + count) % total];
    }
    jobs[count - 1].data = count % 2 ? nullptr : jobs[count - 1].data;
    Md5Lanes(jobs.data(), count, GetParam());
    for (size_t i = 0; i < count; ++i) {
      uint8_t expected[16];
      bool ok = Md5Buffer(jobs[i].data, jobs[i].length, expected);
      EXPECT_EQ(jobs[i].ok, ok) << count << " jobs, job " << i << ", " << jobs[i].length;
      EXPECT_EQ(std::memcmp(jobs[i].digest, expected, 16), 0)
          << count << " jobs, job " << i << ", " << jobs[i].length << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Md5, Md5Kernels,
                         ::testing::Values(Md5Kernel::kOneStream, Md5Kernel::kAvx2,
                                           Md5Kernel::kAvx512),
                         [](const ::testing::TestParamInfo<Md5Kernel>& info) {
                           switch (info.param) {
                             case Md5Kernel::kAvx2: return std::string("Avx2");
                             case Md5Kernel::kAvx512: return std::string("Avx512");
                             default: return std::string("OneStream");
                           }
                         });

TEST(Errors, TextsEndWithLineBreakAndNeverLeaveTheReasonEmpty) {
  // The codes a café's disks and shares give most: files in use, locked ranges, a drive
  // not ready, a share gone, a full disk, a path too long, besides the everyday ones.
  for (WinError code : {2u, 3u, 5u, 21u, 32u, 33u, 39u, 53u, 64u, 67u, 80u, 112u, 183u, 206u,
                        266u, 267u, 997u, 1167u, 1231u}) {
    auto text = ErrorText(code);
    ASSERT_GE(text.size(), 3u) << code;
    EXPECT_EQ(text.substr(text.size() - 2), u"\r\n") << code;
    EXPECT_EQ(text.find(u"未知"), std::u16string::npos) << code;
  }
  // A code without a text of its own is named by its number.
  EXPECT_EQ(ErrorText(123456), u"未知错误(代码 123456)。\r\n");
  EXPECT_EQ(ErrorText(0xC0000022u), u"未知错误(代码 3221225506)。\r\n");
  EXPECT_EQ(platform::ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
  EXPECT_EQ(platform::ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
}

TEST(Paths, WindowsRules) {
  using namespace platform;
  EXPECT_EQ(PathJoin(u"D:\\G", u"Hero"), u"D:\\G\\Hero");
  EXPECT_EQ(PathJoin(u"D:\\", u"Hero"), u"D:\\Hero");
  EXPECT_EQ(PathJoin(u"D:\\G\\", u"\\Hero"), u"D:\\G\\Hero");
  EXPECT_TRUE(IsDriveRoot(u"D:\\"));
  EXPECT_FALSE(IsDriveRoot(u"D:"));
  EXPECT_FALSE(IsDriveRoot(u"D:\\G"));
  EXPECT_EQ(ParentPath(u"D:\\G\\Hero"), u"D:\\G");
  EXPECT_EQ(ParentPath(u"D:\\G"), u"D:\\");
  EXPECT_EQ(LastElement(u"E:\\G\\Sea.Fight.2"), u"Sea.Fight.2");
  EXPECT_EQ(Stem(u"Sea.Fight.2"), u"Sea.Fight");
  EXPECT_EQ(ReplaceExtension(u"D:\\a\\b", u"tor"), u"D:\\a\\b.tor");
  EXPECT_EQ(ReplaceExtension(u"D:\\a\\b", u".fpt"), u"D:\\a\\b.fpt");
  EXPECT_TRUE(PathEqualsNoCase(u"a/B\\c", u"A\\b\\C"));
  for (auto bad : {u"", u"\\abs", u"C:x", u"a\\..\\b", u"a\\\\b", u"a\\.", u"x:y"})
    EXPECT_FALSE(IsSafeRelativePath(bad)) << platform::ToUtf8(bad);
  EXPECT_FALSE(IsSafeRelativePath(std::u16string(260, u'a')));
  EXPECT_TRUE(IsSafeRelativePath(u"data\\中文.pak"));
}

TEST(Drives, OptionEnvironmentAndUnknownLetter) {
  TempDir a, b;
  ScopedDrives keep({});
  std::string error;
  ASSERT_TRUE(platform::ConfigureDrives({"s=" + a.path(), "T=" + b.path() + "/"}, "Q=/x", error));
  auto& table = platform::DriveTable::Instance();
  EXPECT_EQ(table.RootOf(u'S'), a.path());
  EXPECT_EQ(table.RootOf(u'T'), b.path());
  EXPECT_FALSE(table.RootOf(u'Q'));  // options win over the environment
  EXPECT_EQ(DriveLetters(), (std::set<char16_t>{u'S', u'T'}));
  EXPECT_EQ(table.Resolve(u"s:\\g\\..\\..\\x/y"), a.path() + "/x/y");  // never above the root
  struct Case {
    std::u16string path;
    std::string below_root;
  } resolved[] = {
      {u"S:\\", ""},
      {u"S:", ""},
      {u"s:\\G0001\\data\\f3.dat", "/G0001/data/f3.dat"},
      {u"S:\\g\\.\\\\h\\", "/g/h"},
      {u"S:\\游戏\\..\\中文\\x", "/中文/x"},
      {u"S:\\a\\b\\..\\..\\c", "/c"},
      {u"S:\\a\\..", ""},
      {u"S:\\a\\b\\..", "/a"},
      {u"S:\\a\\b\\..\\..\\..\\c\\d\\..", "/c"},
  };
  for (const auto& c : resolved)
    EXPECT_EQ(table.Resolve(c.path), a.path() + c.below_root) << c.below_root;
  EXPECT_FALSE(table.Resolve(u"Z:\\g"));
  EXPECT_FALSE(table.Resolve(u"relative\\g"));
#ifndef _WIN32
  {
    // A drive on the root folder: ".." stops at the root's own separator.
    ScopedDrives root({{u'R', "/"}});
    EXPECT_EQ(table.Resolve(u"R:\\a\\..\\..\\x"), "/x");
    EXPECT_EQ(table.Resolve(u"R:\\a\\b\\.."), "/a");
  }
#endif
  EXPECT_EQ(platform::GetFileAttributes(u"Z:\\g"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform::GetLastError(), ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(platform::ConfigureDrives({}, ("D=" + a.path() + ";E=" + b.path()).c_str(), error));
  EXPECT_EQ(DriveLetters(), (std::set<char16_t>{u'D', u'E'}));
  EXPECT_GT(FreeBytes(u"D:\\anything"), 0u);
  EXPECT_EQ(FreeBytes(u"Q:\\"), 0u);
}

TEST(Drives, MalformedValuesAreRefusedByName) {
  ScopedDrives keep({});
  std::string error;
  for (std::string bad : {"D", "D=", "DD=/x", "1=/x", "D=relative"}) {
    EXPECT_FALSE(platform::ConfigureDrives({bad}, nullptr, error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
  EXPECT_FALSE(platform::ConfigureDrives({}, "D=/x;bogus", error));
  EXPECT_NE(error.find("PLEXOR_DRIVES"), std::string::npos);
  EXPECT_FALSE(platform::ConfigureDrives({"D=/x", "d=/y"}, nullptr, error));
}

// The one parser of drive mappings: each refusal says what kind it is and which value, so
// that each program words it; the table is left as it was.
TEST(Drives, ProblemsNameTheirKindValueAndOrigin) {
  using Kind = platform::DriveProblem::Kind;
  struct Case {
    std::vector<std::string> specs;
    const char* env;
    Kind kind;
    std::string origin, value, earlier;
  } cases[] = {
      {{"D=/x", "7=/y"}, "E=/z", Kind::kMalformed, "--drive", "7=/y", ""},
      {{"D:/x"}, nullptr, Kind::kMalformed, "--drive", "D:/x", ""},
      {{"D=x/y"}, nullptr, Kind::kRelativeFolder, "--drive", "D=x/y", ""},
      {{"D=/x", "e=/y", "d=/z"}, nullptr, Kind::kMappedTwice, "--drive", "d=/z", "D=/x"},
      {{}, "D=/x;;E", Kind::kMalformed, "PLEXOR_DRIVES", "E", ""},
      {{}, "D=/x;d=/y", Kind::kMappedTwice, "PLEXOR_DRIVES", "d=/y", "D=/x"},
      {{}, ";;", Kind::kNoMapping, "PLEXOR_DRIVES", ";;", ""},
  };
  ScopedDrives keep({{u'K', "/"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    platform::DriveProblem problem = platform::ConfigureDrives(c.specs, c.env);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.origin, c.origin);
    EXPECT_EQ(problem.value, c.value);
    EXPECT_EQ(problem.earlier, c.earlier);
    if (c.kind == Kind::kMappedTwice) {
      EXPECT_EQ(problem.letter, 'D');
    }
    EXPECT_NE(platform::DriveProblemText(problem).find(c.origin), std::string::npos);
    EXPECT_EQ(platform::DriveTable::Instance().Get().size(), 1u);  // unchanged
  }
}

TEST(Drives, LettersOnTheCommandLine) {
  for (auto [text, letter] : {std::pair{"d", u'D'}, {"D:", u'D'}, {"e:\\", u'E'}, {"Z:/", u'Z'},
                              {"", u'\0'}, {"DD", u'\0'}, {"1", u'\0'}, {"D:x", u'\0'},
                              {"D:\\x", u'\0'}, {"D=", u'\0'}})
    EXPECT_EQ(platform::ParseDriveLetter(text), letter) << text;
}

// A host folder handed to an engine tool gets a letter no drive uses, and engine paths
// below it reach the folder's files.
TEST(Drives, AHostFolderGetsAFreeLetter) {
  TempDir dir;
  ScopedDrives keep({{u'Z', "/"}, {u'Y', "/"}});
  testing_support::WriteFile(dir.path() + "/game/f.bin", "x");
  std::u16string root = platform::MapHostFolder(dir.path() + "/game/");
  EXPECT_EQ(root, u"X:\\");
  EXPECT_EQ(platform::HostPath(platform::PathJoin(root, u"f.bin")), dir.path() + "/game/f.bin");
  EXPECT_EQ(platform::MapHostFolder(dir.path()), u"W:\\");
  EXPECT_EQ(platform::DriveTable::Instance().RootOf(u'Y'), "/");  // the others stay
}

TEST(Attributes, RoundTripThroughExtendedAttribute) {
  if (testing_support::RunningUnderWine())
    GTEST_SKIP() << "Wine reports the archive bit on every file, whatever was set";
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  testing_support::WriteFile(dir.path() + "/f.bin", "x");
  const uint32_t wanted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  ASSERT_EQ(platform::SetFileAttributes(u"D:\\f.bin", wanted), 0u);
  uint32_t got = platform::GetFileAttributes(u"D:\\f.bin");
  // Where the file system keeps no extended attributes only the read-only bit survives.
  if (got != wanted) {
    GTEST_LOG_(WARNING) << "no extended attributes here; read-only only";
    EXPECT_EQ(got, FILE_ATTRIBUTE_READONLY);
  }
  ASSERT_EQ(platform::SetFileAttributes(u"D:\\f.bin", FILE_ATTRIBUTE_NORMAL), 0u);
  EXPECT_EQ(platform::GetFileAttributes(u"D:\\f.bin"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(platform::GetFileAttributes(u"D:\\"), FILE_ATTRIBUTE_DIRECTORY);
}

#ifndef _WIN32
// Where the kernel cannot copy between two file systems (two disks: the usual source and
// target of a café), the copy goes through a buffer of its own, a piece at a time: every
// byte arrives, past several pieces and a part of one.
TEST(Files, ACopyTheKernelRefusesGoesThroughTheBuffer) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  std::string data(300001, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 977);
  testing_support::WriteFile(dir.path() + "/index.tor", data);
  bool refused = false;
  platform::SetFaultHook([&](platform::SysOp op, const char*, int) {
    // The first read is the kernel's copy: across file systems it answers EXDEV.
    if (op != platform::SysOp::Read || refused) return 0;
    refused = true;
    return EXDEV;
  });
  const WinError copied = platform::CopyFile(u"D:\\index.tor", u"D:\\copy.tor", false);
  platform::SetFaultHook(nullptr);
  ASSERT_EQ(copied, 0u);
  EXPECT_TRUE(refused);
  EXPECT_EQ(testing_support::ReadFile(dir.path() + "/copy.tor"), data);
}
#endif

TEST(Files, DirectoryTreeCopyAndListing) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  ASSERT_EQ(platform::CreateDirectoryTree(u"D:\\a\\b\\c"), 0u);
  ASSERT_EQ(platform::CreateDirectoryTree(u"D:\\a\\b"), 0u);  // existing is fine
  testing_support::WriteFile(dir.path() + "/a/f.txt", "hello");
  EXPECT_EQ(platform::CreateDirectoryTree(u"D:\\a\\f.txt\\x"), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(platform::CopyFile(u"D:\\a\\f.txt", u"D:\\a\\b\\g.txt", false), 0u);
  EXPECT_EQ(testing_support::ReadFile(dir.path() + "/a/b/g.txt"), "hello");
  EXPECT_EQ(platform::CopyFile(u"D:\\a\\f.txt", u"D:\\a\\b\\g.txt", true), ERROR_FILE_EXISTS);
  EXPECT_EQ(platform::CopyFile(u"D:\\a\\none", u"D:\\a\\x", false), ERROR_FILE_NOT_FOUND);
  std::vector<platform::DirEntry> entries;
  ASSERT_EQ(platform::ListDirectory(u"D:\\a", entries), 0u);
  ASSERT_EQ(entries.size(), 2u);
#ifdef _WIN32
  // Windows names a missing folder to list ERROR_PATH_NOT_FOUND, Linux ENOENT.
  EXPECT_EQ(platform::ListDirectory(u"D:\\missing", entries), ERROR_PATH_NOT_FOUND);
#else
  EXPECT_EQ(platform::ListDirectory(u"D:\\missing", entries), ERROR_FILE_NOT_FOUND);
#endif
}

// Looks made one after another from the folder of the last one must say what a look along
// each whole path says: folders left and come back to, missing ones, a file where a folder
// belongs, a folder removed after it was looked in, a file with two names, and (on Linux)
// links and a FIFO; on Windows a name spelled otherwise than the file system holds it.
// Windows takes a folder's entries from one listing, which tells no link count (0, not
// known) and says what the folder held when it was listed.
TEST(Entries, LooksInTurnAgreeWithLooksByPath) {
  TempDir dir;
  ScopedDrives drives({{u'D', dir.path()}});
  testing_support::WriteFile(dir.path() + "/g/a/one.bin", "1");
  testing_support::WriteFile(dir.path() + "/g/a/two.bin", "22");
  testing_support::WriteFile(dir.path() + "/g/b/three.bin", "333");
  testing_support::WriteFile(dir.path() + "/g/b/big.bin", std::string(100000, 'b'));
  testing_support::WriteFile(dir.path() + "/g/file", "not a folder");
  testing_support::WriteFile(dir.path() + "/g/gone/x.bin", "x");
  ASSERT_EQ(platform::CreateDirectoryTree(u"D:\\g\\a\\sub"), 0u);
  std::vector<std::u16string> paths = {
      u"D:\\g\\a\\one.bin", u"D:\\g\\a\\two.bin", u"D:\\g\\a\\sub", u"D:\\g\\a\\none",
      u"D:\\g\\b\\three.bin", u"D:\\g\\b\\big.bin", u"D:\\g\\a\\one.bin", u"D:\\g\\a\\twin.bin",
      u"D:\\g\\missing\\x.bin", u"D:\\g\\missing\\y.bin", u"D:\\g\\file\\x.bin",
      u"D:\\g\\gone\\x.bin", u"D:\\g",
#ifdef _WIN32
      u"D:\\g\\a\\ONE.bin", u"D:\\g\\A\\two.bin",
#else
      u"D:\\g\\a\\link", u"D:\\g\\a\\dirlink", u"D:\\g\\a\\fifo", u"D:\\g\\dirlink\\one.bin",
#endif
  };
  std::error_code linked;
  std::filesystem::create_hard_link(testing_support::U8Path(dir.path() + "/g/a/two.bin"),
                                    testing_support::U8Path(dir.path() + "/g/a/twin.bin"), linked);
  ASSERT_FALSE(linked) << linked.message();
#ifndef _WIN32
  ASSERT_EQ(::symlink("one.bin", (dir.path() + "/g/a/link").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir.path() + "/g/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir.path() + "/g/a/dirlink").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/g/a/fifo").c_str(), 0644), 0);
#endif
  platform::EntryLooks looks;
  for (const std::u16string& path : paths) {
    SCOPED_TRACE(platform::ToUtf8(path));
    platform::EntryInfo by_path, in_turn;
    // The folder "gone" goes after its first look: a look from it (Linux), or from its
    // listing (Windows), says what is there now, or what was there when it was listed.
    if (path == u"D:\\g\\gone\\x.bin") {
      platform::EntryInfo first;
      ASSERT_EQ(looks.Look(path, first), 0u);
      EXPECT_EQ(first.type, platform::EntryType::kFile);
      testing_support::RemovePath(dir.path() + "/g/gone");
#ifdef _WIN32
      ASSERT_EQ(looks.Look(path, in_turn), 0u);
      EXPECT_EQ(in_turn.type, platform::EntryType::kFile);
      continue;
#endif
    }
    WinError a = platform::GetEntryInfo(path, by_path);
    WinError b = looks.Look(path, in_turn);
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<int>(by_path.type), static_cast<int>(in_turn.type));
    EXPECT_EQ(by_path.size, in_turn.size);
    EXPECT_EQ(by_path.occupied, in_turn.occupied);
    EXPECT_EQ(by_path.write_seconds, in_turn.write_seconds);
#ifdef _WIN32
    // A file's names are not in its folder's listing.
    if (in_turn.type == platform::EntryType::kFile && in_turn.links == 0) continue;
#endif
    EXPECT_EQ(by_path.links, in_turn.links);
  }
  platform::EntryInfo twin;
  ASSERT_EQ(platform::GetEntryInfo(u"D:\\g\\a\\twin.bin", twin), 0u);
  EXPECT_EQ(twin.links, 2u);
}

// A rename by case alone: direct where the system takes it, else through a temporary name
// beside the entry, and never losing it. The renames the table lists (1 the direct one,
// 2 to the temporary name, 3 from there, 4 back) fail as a system that refuses them would.
TEST(Entries, ARenameByCaseGoesThroughATemporaryNameWhenRefused) {
  const struct {
    const char* what;
    std::set<int> refused;
    const char* ends_as;   // the spelling the entry ends with
    bool stranded;         // left under the temporary name
  } cases[] = {
      {"taken directly", {}, "data", false},
      {"direct rename refused", {1}, "data", false},
      {"second step refused: put back", {1, 3}, "Data", false},
      {"second step and the way back refused", {1, 3, 4}, "data.plexor-case-1", true},
  };
  for (const auto& c : cases) {
    for (bool folder : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (folder ? " (folder)" : " (file)"));
      TempDir dir;
      ScopedDrives drives({{u'D', dir.path()}});
      const std::string inside = folder ? "/Data/Map.pak" : "/Data";
      testing_support::WriteFile(dir.path() + "/g" + inside, "contents");
      int renames = 0;
      platform::SetFaultHook([&](platform::SysOp op, const char*, int) {
        return op == platform::SysOp::Rename && c.refused.count(++renames) != 0 ? EACCES : 0;
      });
      std::u16string stranded;
      const WinError code = platform::RenameCase(u"D:\\g\\Data", u"D:\\g\\data", &stranded);
      platform::SetFaultHook(nullptr);
      EXPECT_EQ(code == 0, std::string(c.ends_as) == "data");
      EXPECT_EQ(stranded, c.stranded ? u"D:\\g\\data.plexor-case-1" : u"");
      std::vector<platform::DirEntry> entries;
      ASSERT_EQ(platform::ListDirectory(u"D:\\g", entries), 0u);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(platform::ToUtf8(entries[0].name), c.ends_as);
      const std::string moved = folder ? "/" + std::string(c.ends_as) + "/Map.pak"
                                       : "/" + std::string(c.ends_as);
      EXPECT_EQ(testing_support::ReadFile(dir.path() + "/g" + moved), "contents");
    }
  }
}

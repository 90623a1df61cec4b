// Runs copies of the crash helper under Windows and checks the dumps they leave: one file
// per crash in the copy's Dump folder, named after the program, its version and the local
// time, in the minidump format, with the crash's exception code and the program among its
// modules. The dump is read here byte by byte, not through dbghelp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Crash {
  const char* mode;
  const char* helper;
  const char* version;
  uint32_t code;  // the exception the dump records, and the exit code
};

// Minidump stream types.
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kExceptionStream = 6;

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The module file names of a dump's module list, as UTF-8 (ASCII names only, as here).
std::vector<std::string> ModuleNames(const std::string& dump, size_t list) {
  std::vector<std::string> names;
  const uint32_t count = U32(dump, list);
  constexpr size_t kModuleSize = 108;  // MINIDUMP_MODULE
  for (uint32_t i = 0; i < count && i < 4096; ++i) {
    size_t module = list + 4 + i * kModuleSize;
    size_t name = U32(dump, module + 20);  // ModuleNameRva
    uint32_t bytes = U32(dump, name);
    std::string text;
    for (size_t k = 0; k + 1 < bytes && name + 4 + k + 1 < dump.size(); k += 2)
      text += static_cast<char>(dump[name + 4 + k]);
    names.push_back(text);
  }
  return names;
}

class CrashDumpTest : public ::testing::TestWithParam<Crash> {};

TEST_P(CrashDumpTest, LeavesOneDumpWithTheException) {
  const Crash& crash = GetParam();
  if (std::strcmp(crash.mode, "overflow") == 0 && RunningUnderWine())
    GTEST_SKIP() << "under Wine a process whose stack overflowed hangs in the crash "
                    "handling and never ends, dump or not";
  TempDir dir;
  const std::string program = dir.path() + "/crash_helper.exe";
  fs::copy_file(U8Path(crash.helper), U8Path(program));
  ProcessResult run = RunProgram(program, {crash.mode});
  EXPECT_EQ(static_cast<uint32_t>(run.exit_code), crash.code) << run.err;

  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(U8Path(dir.path() + "/Dump")))
    dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = U8String(dumps[0].filename());
  EXPECT_TRUE(std::regex_match(
      name, std::regex("crash_helper-" + std::regex_replace(std::string(crash.version),
                                                            std::regex("\\."), "\\.") +
                       "-\\d{8}-\\d{6}\\.dmp")))
      << name;

  const std::string dump = ReadFile(U8String(dumps[0]));
  ASSERT_GE(dump.size(), 32u);
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
  const uint32_t streams = U32(dump, 8), directory = U32(dump, 12);
  bool exception_seen = false, program_seen = false;
  for (uint32_t i = 0; i < streams; ++i) {
    const size_t entry = directory + i * 12;
    const uint32_t type = U32(dump, entry), rva = U32(dump, entry + 8);
    if (type == kExceptionStream) {
      exception_seen = true;
      EXPECT_EQ(U32(dump, rva + 8), crash.code);  // after ThreadId and its alignment
      EXPECT_NE(U32(dump, rva), 0u);              // the crashing thread
    } else if (type == kModuleListStream) {
      for (const std::string& module : ModuleNames(dump, rva))
        if (module.size() >= 16 && module.substr(module.size() - 16) == "crash_helper.exe")
          program_seen = true;
    }
  }
  EXPECT_TRUE(exception_seen);
  EXPECT_TRUE(program_seen);
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDumpTest,
    ::testing::Values(Crash{"main", CRASH_HELPER, "2019.3.15.11282", 0xC0000005},
                      Crash{"thread", CRASH_HELPER, "2019.3.15.11282", 0xC0000005},
                      Crash{"overflow", CRASH_HELPER, "2019.3.15.11282", 0xC00000FD},
                      Crash{"throw", CRASH_HELPER, "2019.3.15.11282", 0xE0504C58},
                      Crash{"main", CRASH_HELPER_UNVERSIONED, "0.0.0.0", 0xC0000005}),
    [](const ::testing::TestParamInfo<Crash>& info) {
      return std::string(info.param.mode) +
             (std::strcmp(info.param.helper, CRASH_HELPER) == 0 ? "" : "_unversioned");
    });

}  // namespace

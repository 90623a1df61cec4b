// Index files written by an earlier build of the library stay readable: their three
// checksums must come out the same from today's code, and everything they hold reads back.
// The files under data/stored_game were written by the library before its checksum came
// from libxxhash; they must never be regenerated.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"
#include "zq_test_util.h"

namespace {

using namespace zq_test;
namespace fs = std::filesystem;

TEST(ZarquinStoredIndex, AnIndexWrittenBeforeStillOpensChecksAndSavesTheSame) {
  const std::string stored = std::string(PLEXOR_TEST_DATA) + "/stored_game";
  for (const char* ext : {".fpt", ".tor"}) {
    SCOPED_TRACE(ext);
    Opened index(IndexFile(stored, ext));
    ASSERT_EQ(index.rc(), 0u);
    EXPECT_EQ(index->Verify(), 0u);  // the block table's checksum, checked in full
    EXPECT_EQ(index->GetGameId(), 4242u);
    EXPECT_EQ(index->GetFileCount(), 3u);
    EXPECT_EQ(index->GetFolderCount(), 1u);
    EXPECT_EQ(index->GetTotalBytes(), 140018u);
    char stamp[33] = {};
    auto bytes = Stamp(index.get());
    for (size_t i = 0; i < bytes.size(); ++i) std::snprintf(stamp + 2 * i, 3, "%02x", bytes[i]);
    EXPECT_STREQ(stamp, "818d449419279fd89d382dbd0e802386");
    // Saved again by today's code, the file is the same to the byte: the checksums agree.
    testing_support::TempDir dir;
    const std::string copy = dir.path() + "/again" + ext;
    index->PrepareSave();
    ASSERT_EQ(zq_save_torrent(U16(copy).c_str(), index.get()), 0u);
    EXPECT_EQ(ReadBytes(copy), ReadBytes(IndexFile(stored, ext)));
  }
}

}  // namespace

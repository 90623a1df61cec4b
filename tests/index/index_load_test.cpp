// Runs from a folder without the index library, so that the first load fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "index/index_library.h"
#include "index/torrent_file.h"

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kLibraryFile = "zarquin64.dll";
#else
constexpr const char* kLibraryFile = "zarquin64.so";
#endif

TEST(IndexLibrary, FailedLoadIsTriedAgainAndCountNeverGoesNegative) {
  fs::path here = ProgramFolder();
  fs::remove(here / kLibraryFile);
  fs::remove_all(here / "brenmoor64");

  EXPECT_EQ(LoadIndexLibrary(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(IndexLibraryReferences(), 0);
  EXPECT_FALSE(IndexLibraryLoadError().empty());
  {
    // A TorrentFile whose load failed still gives its reference back: the count stays 0.
    TorrentFile failed(u"D:\\nothing", u"");
    EXPECT_EQ(failed.Error(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(failed.Index(), nullptr);
  }
  EXPECT_EQ(IndexLibraryReferences(), 0);
  ReleaseIndexLibrary();
  EXPECT_EQ(IndexLibraryReferences(), 0);

  // The library appears in the brenmoor64 sub-folder: the next call loads it.
  fs::create_directories(here / "brenmoor64");
  fs::copy_file(PLEXOR_LIBRARY_FILE, here / "brenmoor64" / kLibraryFile,
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(LoadIndexLibrary(), 0u);
  EXPECT_EQ(IndexLibraryReferences(), 1);
  EXPECT_NE(IndexLibrary().open_torrent, nullptr);
  EXPECT_EQ(LoadIndexLibrary(), 0u);
  EXPECT_EQ(IndexLibraryReferences(), 2);
  ReleaseIndexLibrary();
  ReleaseIndexLibrary();
  EXPECT_EQ(IndexLibraryReferences(), 0);
  EXPECT_EQ(IndexLibrary().open_torrent, nullptr);
  ReleaseIndexLibrary();
  EXPECT_EQ(IndexLibraryReferences(), 0);
  // Windows keeps a loaded library's file: it goes at the start of the next run.
  std::error_code in_use;
  fs::remove_all(here / "brenmoor64", in_use);
}

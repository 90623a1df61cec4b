// The sync manager when the index library cannot be loaded. This binary lives in a folder
// of its own, without zarquin64.so beside it or in brenmoor64/.
#include <gtest/gtest.h>

#include <string>

#include "index/index_library.h"
#include "platform/text.h"
#include "sync/sync_mgr.h"

TEST(SyncMgrWithoutLibrary, StartFailsWithTheCodeAndTheLoadersText) {
  SyncMgr mgr;
  EXPECT_FALSE(mgr.Start());
  std::u16string text = mgr.GetErrorText();
  const std::u16string head = u"加载 zarquin dll 失败(126): ";
  ASSERT_EQ(text.substr(0, head.size()), head) << platform::ToUtf8(text);
#ifdef _WIN32
  EXPECT_NE(text.find(u"zarquin64.dll"), std::u16string::npos) << platform::ToUtf8(text);
#else
  EXPECT_NE(text.find(u"zarquin64.so"), std::u16string::npos) << platform::ToUtf8(text);
#endif
  EXPECT_EQ(IndexLibraryReferences(), 0);
  // A second attempt says the same, and Stop after a failed Start gives nothing back.
  EXPECT_FALSE(mgr.Start());
  EXPECT_EQ(mgr.GetErrorText(), text);
  mgr.Stop();
  EXPECT_EQ(IndexLibraryReferences(), 0);
}

// The index library keeps its own errno table (it links nothing of the engine): it must
// give every errno value the code the engine's platform layer gives it.
#include <gtest/gtest.h>

#include "host.h"
#include "platform/errors.h"

namespace {

TEST(ErrnoTableTest, TheLibraryAndThePlatformAgreeOnEveryValue) {
  for (int err = 0; err < 256; ++err)
    EXPECT_EQ(zarquin::ErrorFromErrno(err), platform::ErrorFromErrno(err)) << "errno " << err;
}

}  // namespace

#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using Result = app::SingleInstance::Result;

// A name of this test run, so that a running program is never disturbed.
std::string TestName() { return "plexor.test." + std::to_string(getpid()); }

TEST(SingleInstanceTest, HeldUntilDestroyed) {
  std::string name = TestName();
  {
    app::SingleInstance first(name);
    EXPECT_EQ(first.result(), Result::kFirst);
    app::SingleInstance second(name);
    EXPECT_EQ(second.result(), Result::kAlreadyRunning);
  }
  app::SingleInstance again(name);
  EXPECT_EQ(again.result(), Result::kFirst);
}

TEST(SingleInstanceTest, GoneWhenTheHolderIsKilled) {
  std::string name = TestName() + ".kill";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    app::SingleInstance marker(name);
    char c = marker.result() == Result::kFirst ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, '1');
  {
    app::SingleInstance second(name);
    EXPECT_EQ(second.result(), Result::kAlreadyRunning);
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  app::SingleInstance after(name);
  EXPECT_EQ(after.result(), Result::kFirst);
}

// A later start's request reaches the holder, which sees it once; nobody listening means
// the request fails.
TEST(SingleInstanceTest, ALaterStartAsksTheFirstToShow) {
  std::string name = TestName() + ".ask";
  EXPECT_FALSE(app::SingleInstance::AskFirstToShow(name));
  app::SingleInstance first(name);
  ASSERT_EQ(first.result(), Result::kFirst);
  ASSERT_GE(first.request_fd(), 0);
  EXPECT_FALSE(first.TakeRequest());  // nothing pending, and it does not wait
  EXPECT_TRUE(app::SingleInstance::AskFirstToShow(name));
  pollfd ready{first.request_fd(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 10000), 1);
  EXPECT_TRUE(first.TakeRequest());
  EXPECT_FALSE(first.TakeRequest());
  // Two starts before the holder looks: one answer covers both.
  EXPECT_TRUE(app::SingleInstance::AskFirstToShow(name));
  EXPECT_TRUE(app::SingleInstance::AskFirstToShow(name));
  ASSERT_EQ(poll(&ready, 1, 10000), 1);
  EXPECT_TRUE(first.TakeRequest());
  EXPECT_FALSE(first.TakeRequest());
}

}  // namespace

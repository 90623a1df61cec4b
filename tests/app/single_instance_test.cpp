#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/child_process.h"
#include "support/host_facts.h"

namespace {

using Result = app::SingleInstance::Result;
using testing_support::ChildProcess;

// A name of this test run, so that a running program is never disturbed.
std::string TestName() {
  static const std::string name = "plexor.test." + std::to_string(std::random_device{}());
  return name;
}

// The first line the instance holder writes: "held" or "refused" (without the "\r" of
// Windows' text output).
std::string FirstLine(ChildProcess& holder) {
  holder.ReadUntil([&] { return holder.out.find('\n') != std::string::npos; });
  std::string line = holder.out.substr(0, holder.out.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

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

// Another process holds the marker: a second start, in this process or in a third, is
// refused, and once the holder is killed the marker is free again.
TEST(SingleInstanceTest, ASecondProcessIsRefusedUntilTheHolderIsKilled) {
  std::string name = TestName() + ".kill";
  ChildProcess holder(INSTANCE_HOLDER, {name});
  ASSERT_EQ(FirstLine(holder), "held") << holder.err;
  {
    app::SingleInstance second(name);
    EXPECT_EQ(second.result(), Result::kAlreadyRunning);
    ChildProcess third(INSTANCE_HOLDER, {name});
    EXPECT_EQ(FirstLine(third), "refused") << third.err;
    third.Kill();
  }
  holder.Kill();
  holder.Finish();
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
  ASSERT_NE(first.request_handle(), -1);
#ifndef _WIN32
  ASSERT_GE(first.request_fd(), 0);
#endif
  EXPECT_FALSE(first.TakeRequest());  // nothing pending, and it does not wait
  EXPECT_TRUE(app::SingleInstance::AskFirstToShow(name));
  ASSERT_TRUE(testing_support::WaitSignalled(first.request_handle(), 10000));
  EXPECT_TRUE(first.TakeRequest());
  EXPECT_FALSE(first.TakeRequest());
  // Two starts before the holder looks: one answer covers both.
  EXPECT_TRUE(app::SingleInstance::AskFirstToShow(name));
  EXPECT_TRUE(app::SingleInstance::AskFirstToShow(name));
  ASSERT_TRUE(testing_support::WaitSignalled(first.request_handle(), 10000));
  EXPECT_TRUE(first.TakeRequest());
  EXPECT_FALSE(first.TakeRequest());
}

}  // namespace

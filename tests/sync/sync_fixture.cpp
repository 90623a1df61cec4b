/*
 * Backs the sync tests with two folders that stand for drives S: and T:. An entry names its game
 * by drive path, a task copies it from one to the other, and the test then compares the host
 * folders directly. The constructor must have run before an entry is synced, since it sets up both
 * letters.
 */
#include <gtest/gtest.h>

#include "sync_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace testing_support;

SyncFixture::SyncFixture() {
  fs::create_directories(dir.path() + "/s");
  fs::create_directories(dir.path() + "/t");
  drives = std::make_unique<ScopedDrives>(
      std::map<char16_t, std::string>{{u'S', dir.path() + "/s"}, {u'T', dir.path() + "/t"}});
}

std::string SyncFixture::TargetIndex(const std::string& game, const std::string& ext) const {
  return Dst(game + "/" + kIndexFolder + "/" + kIndexFolder + "." + ext);
}

SyncDataPtr SyncFixture::Entry(const std::string& game, uint32_t id) const {
  std::u16string g = platform::FromUtf8(game);
  // Game "G" gives S:\G and T:\G, so the letters must match those mapped in the constructor.
  return std::make_shared<SyncData>(id, g, u"S:\\" + g, u"T:\\" + g);
}

void SyncFixture::WaitEnded(SyncTask& task) {
  // Gives up after 60000 sleeps, at least a minute, without telling the caller.
  for (int i = 0; i < 60000 && !task.Ended(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int32_t SyncFixture::Sync(const SyncDataPtr& entry) {
  SyncTask task(entry);
  // A refused start leaves nothing to wait for; the entry's state tells why.
  if (!task.Start()) return entry->GetState();
  WaitEnded(task);
  task.Stop();
  return entry->GetState();
}

::testing::AssertionResult SyncFixture::SameTree(const std::string& game) const {
  auto src = ReadTree(Src(game)), dst = ReadTree(Dst(game));
  // Equal counts plus every source name found below also rule out extra target files.
  if (src.size() != dst.size())
    return ::testing::AssertionFailure() << "file count " << src.size() << " vs " << dst.size();
  for (const auto& [rel, content] : src) {
    auto it = dst.find(rel);
    if (it == dst.end()) return ::testing::AssertionFailure() << rel << " missing on the target";
    if (it->second != content) return ::testing::AssertionFailure() << rel << " differs";
    struct stat a{}, b{};
    stat(Src(game + "/" + rel).c_str(), &a);
    stat(Dst(game + "/" + rel).c_str(), &b);
    // Whole seconds only: a smaller difference passes.
    if (a.st_mtime != b.st_mtime)
      return ::testing::AssertionFailure() << rel << " time " << a.st_mtime << " vs " << b.st_mtime;
    uint32_t aa = platform::GetHostAttributes(Src(game + "/" + rel));
    uint32_t ba = platform::GetHostAttributes(Dst(game + "/" + rel));
    if (aa != ba) return ::testing::AssertionFailure() << rel << " attributes " << aa << " vs " << ba;
  }
  return ::testing::AssertionSuccess();
}

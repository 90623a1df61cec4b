// plexor-cli-held: plexor-cli built for the process tests with a hold at one system call,
// so that a test knows where the program is when it sends a signal or closes a pipe.
//
// PLEXOR_HOLD="OP:FOLDER" (OP one of write, list-dir, fsync): the first call of OP creates
// FOLDER/held, then waits until FOLDER/release exists. PLEXOR_HOLD="slow-write:MS" makes
// every write wait MS milliseconds instead (a slow disk, so that a sync lasts long enough
// to be watched). PLEXOR_FREE_BYTES=N makes every drive report N bytes free (a small
// target without filling a real disk). Without the variables the program is plexor-cli
// itself. The product binary has no such hook.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/drives.h"
#include "platform/fault_hook.h"

namespace {

namespace fs = std::filesystem;

fs::path U8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

bool InstallHold() {
  const char* spec = std::getenv("PLEXOR_HOLD");
  if (spec == nullptr) return false;
  std::string text = spec;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string op = text.substr(0, colon), folder = text.substr(colon + 1);
  if (op == "slow-write") {
    const auto pause = std::chrono::milliseconds(std::atoi(folder.c_str()));
    platform::SetFaultHook([pause](platform::SysOp call, const char*, int) {
      if (call == platform::SysOp::Write) std::this_thread::sleep_for(pause);
      return 0;
    });
    return true;
  }
  platform::SysOp held = op == "write"      ? platform::SysOp::Write
                         : op == "list-dir" ? platform::SysOp::ListDir
                                            : platform::SysOp::Fsync;
  auto first = std::make_shared<std::atomic<bool>>(true);
  platform::SetFaultHook([held, folder, first](platform::SysOp call, const char*, int) {
    if (call != held || !first->exchange(false)) return 0;
    std::ofstream(U8Path(folder + "/held")).close();
    std::error_code ec;
    while (!fs::exists(U8Path(folder + "/release"), ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
  });
  return true;
}

const bool installed = InstallHold();

bool InstallFreeBytes() {
  const char* value = std::getenv("PLEXOR_FREE_BYTES");
  if (value == nullptr) return false;
  const uint64_t free = std::strtoull(value, nullptr, 10);
  platform::SetFreeBytesOverride([free](const std::u16string&) { return free; });
  return true;
}

const bool free_bytes_installed = InstallFreeBytes();

}  // namespace

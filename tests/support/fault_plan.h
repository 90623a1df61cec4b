// Fault plans on top of the platform layer's fault hook: act on the Nth matching call of
// one operation (fail it with an errno, make its file vanish, grow, shrink or change, or
// run any function), or only count the matching calls. A call log records every call below
// a folder, in order, for tests of what must happen before what.
//
// A call matches when its operation is the plan's and its path (for calls on a
// descriptor, the path the descriptor refers to) lies below `scope` and not below
// `excluded`. The plan installs the hook when it is made and removes it when it ends;
// only one plan may live at a time. The hook runs on whatever thread makes the call, so
// counting and acting are serialised by the plan's lock.
#pragma once

#ifdef _WIN32
#include "platform/win32/win.h"
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_hook.h"

namespace testing_support {

#ifdef _WIN32
// The host path an open handle (the hook's number for it) refers to, with '/' separators
// as the hook reports paths ("" when unknown).
inline std::string DescriptorPath(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
  wchar_t buf[4096];
  DWORD n = ::GetFinalPathNameByHandleW(h, buf, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 4096) return {};
  std::wstring_view path(buf, n);
  if (path.substr(0, 4) == L"\\\\?\\") path.remove_prefix(4);
  std::string out = platform::win::Narrow(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
#else
// The host path an open descriptor refers to ("" when it cannot be read).
inline std::string DescriptorPath(int fd) {
  char buf[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
#endif

// True when `path` is `folder` itself or lies below it.
inline bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

inline const char* SysOpName(platform::SysOp op) {
  switch (op) {
    case platform::SysOp::Open: return "open";
    case platform::SysOp::Close: return "close";
    case platform::SysOp::Read: return "read";
    case platform::SysOp::Write: return "write";
    case platform::SysOp::Truncate: return "truncate";
    case platform::SysOp::Stat: return "stat";
    case platform::SysOp::Fsync: return "fsync";
    case platform::SysOp::Rename: return "rename";
    case platform::SysOp::Unlink: return "unlink";
    case platform::SysOp::Rmdir: return "rmdir";
    case platform::SysOp::Mkdir: return "mkdir";
    case platform::SysOp::Chmod: return "chmod";
    case platform::SysOp::SetTimes: return "set-times";
    case platform::SysOp::Xattr: return "xattr";
    case platform::SysOp::Statvfs: return "statvfs";
    case platform::SysOp::ListDir: return "list-dir";
    case platform::SysOp::Lock: return "lock";
    case platform::SysOp::WriteBack: return "write-back";
    case platform::SysOp::ReadAhead: return "read-ahead";
  }
  return "?";
}

class FaultPlan {
 public:
  struct Match {
    platform::SysOp op;
    std::string scope;     // host folder; empty matches every path
    std::string excluded;  // host folder left out of the scope; empty leaves nothing out
  };
  // Acts on the call at host path `path`; returns the errno to fail it with, or 0.
  using Action = std::function<int(const std::string& path)>;

  // Acts with `action` on the `nth` matching call (1 for the first); 0 only counts.
  FaultPlan(Match match, int nth, Action action)
      : match_(std::move(match)), nth_(nth), action_(std::move(action)) {
    platform::SetFaultHook([this](platform::SysOp op, const char* path, int fd) {
      return OnCall(op, path, fd);
    });
  }
  explicit FaultPlan(Match match) : FaultPlan(std::move(match), 0, nullptr) {}
  ~FaultPlan() { platform::SetFaultHook(nullptr); }
  FaultPlan(const FaultPlan&) = delete;
  FaultPlan& operator=(const FaultPlan&) = delete;

  // Matching calls seen so far.
  int Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The host path of the call the plan acted on ("" before it acted).
  std::string ActedOn() {
    std::lock_guard lock(mutex_);
    return acted_on_;
  }
  bool Acted() {
    std::lock_guard lock(mutex_);
    return acted_;
  }

  // Ready-made actions.
  static Action Fail(int err) {
    return [err](const std::string&) { return err; };
  }
  // Removes the file, read-only or not, then lets the call run (and find it gone).
  static Action Vanish() {
    return [](const std::string& path) {
      std::error_code ec;
      std::filesystem::permissions(Clean(path), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
      std::filesystem::remove(Clean(path), ec);
      return 0;
    };
  }
  // Appends `bytes` bytes to the file, then lets the call run.
  static Action Grow(size_t bytes) {
    return [bytes](const std::string& path) {
      std::ofstream out(Clean(path), std::ios::binary | std::ios::app);
      out << std::string(bytes, 'g');
      return 0;
    };
  }
  // Cuts the file to half its length, then lets the call run.
  static Action Shrink() {
    return [](const std::string& path) {
      std::error_code ec;
      auto size = std::filesystem::file_size(Clean(path), ec);
      if (!ec) std::filesystem::resize_file(Clean(path), size / 2, ec);
      return 0;
    };
  }
  // Flips one byte in every 4 KiB of the file without changing its size (as a program
  // that rewrites the file while it is read would), then lets the call run.
  static Action Scribble() {
    return [](const std::string& path) {
      std::fstream file(Clean(path), std::ios::in | std::ios::out | std::ios::binary);
      if (!file) return 0;
      file.seekg(0, std::ios::end);
      std::streamoff size = file.tellg();
      for (std::streamoff at = 0; at < size; at += 4096) {
        char c = 0;
        file.seekg(at);
        if (!file.get(c)) break;
        file.seekp(at);
        file.put(static_cast<char>(c ^ 0xA5));
      }
      return 0;
    };
  }
  // Runs `fn` (for instance a stop request), then lets the call run.
  static Action Run(std::function<void()> fn) {
    return [fn = std::move(fn)](const std::string&) {
      fn();
      return 0;
    };
  }

 private:
  // readlink marks a removed file " (deleted)".
  static std::string Clean(const std::string& path) {
    static const std::string kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
      return path.substr(0, path.size() - kDeleted.size());
    return path;
  }

  int OnCall(platform::SysOp op, const char* path, int fd) {
    if (op != match_.op) return 0;
    std::string where = path != nullptr ? std::string(path) : fd >= 0 ? DescriptorPath(fd) : "";
    if (!match_.scope.empty() && !IsBelow(where, match_.scope)) return 0;
    if (!match_.excluded.empty() && IsBelow(where, match_.excluded)) return 0;
    std::lock_guard lock(mutex_);
    ++calls_;
    if (acted_ || calls_ != nth_ || !action_) return 0;
    acted_ = true;
    acted_on_ = where;
    int err = action_(where);
    return err;
  }

  const Match match_;
  const int nth_;
  const Action action_;
  std::mutex mutex_;
  int calls_ = 0;          // guarded by mutex_
  bool acted_ = false;     // guarded by mutex_
  std::string acted_on_;   // guarded by mutex_
};

// Every call below the host folder `scope` (the folder itself included), in the order the
// calls reached the hook, whatever their thread: the operation and the host path (for a
// call on a descriptor, the path the descriptor refers to while the call is made). Installs
// the hook when made and removes it when it ends; only one log or plan may live at a time.
class CallLog {
 public:
  struct Call {
    platform::SysOp op;
    std::string path;
  };

  explicit CallLog(std::string scope) : scope_(std::move(scope)) {
    platform::SetFaultHook([this](platform::SysOp op, const char* path, int fd) {
      std::string where = path != nullptr ? std::string(path) : fd >= 0 ? DescriptorPath(fd) : "";
      if (IsBelow(where, scope_)) {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{op, std::move(where)});
      }
      return 0;
    });
  }
  ~CallLog() { platform::SetFaultHook(nullptr); }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // The calls so far.
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const std::string scope_;
  std::mutex mutex_;
  std::vector<Call> calls_;  // guarded by mutex_
};

}  // namespace testing_support

// Fault injection at the single entry point of platform/sys.h. For tests.
#pragma once

#include <functional>

namespace platform {

enum class SysOp {
  Open, Close, Read, Write, Truncate, Stat, Fsync, Rename, Unlink, Rmdir, Mkdir, Chmod,
  SetTimes, Xattr, Statvfs, ListDir, Lock,
  WriteBack,  // a request to start writing cached data out (a hint; the flush checks)
  ReadAhead   // a request to start reading data into the cache (a hint; the read checks)
};

// Called before each call with the operation, the path (or null) and the descriptor (or
// -1). Returns 0 to let the call run, or an errno value to fail it with. May act on the
// file system itself. Runs on whatever thread makes the call.
using FaultHook = std::function<int(SysOp op, const char* path, int fd)>;

// Installs `hook` (an empty function removes it). Other threads may be making calls
// meanwhile: a call already inside the replaced hook finishes there, since hooks are kept
// until the process ends.
void SetFaultHook(FaultHook hook);

// The hook in force, or null: what each back end's entry point asks before every call.
FaultHook* CurrentFaultHook();

}  // namespace platform

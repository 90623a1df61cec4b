// The crash dump writer: a minidump of the crashing thread when the process dies.
//
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and uncaught C++ exceptions
// (std::terminate, which aborts) write
//   <data folder>/Dump/<program>-<version>-YYYYMMDD-HHMMSS.dmp
// (the data folder is the executable's folder when it is writable, else the user's state
// folder $XDG_STATE_HOME/plexor; see DataFolder)
// in the minidump format (header, system info, misc info with the process id, thread list
// with the crashing thread's context and stack, memory list, module list with ELF build
// ids, exception stream, the process's memory map), local time of the crash in the name.
// Then the action in place before the filter was installed runs (normally the default:
// the process ends with the signal). A crash within the same second replaces the file.
#pragma once

#include <signal.h>

namespace app {

// Installs the signal handlers and the terminate handler, gives the calling thread an
// alternate signal stack (so a stack overflow still reaches the handler) and computes
// everything the handler needs that is not safe to compute inside it: the dump folder,
// the file name prefix with program name and version, the local time offset, the system
// description. Calling it again refreshes these values and keeps the first saved actions.
// Call from one thread at a time.
void InstallCrashDumpFilter();

// Gives the calling thread an alternate signal stack, removed when the thread ends.
// A thread without one that overflows its stack dies without a dump; every other crash
// of that thread is dumped.
void PrepareThreadForCrashDump();

// The signal handler. Writes the dump and then re-raises the signal with the earlier
// action. Only async-signal-safe calls; no allocation, no locks.
void CrashDumpFilter(int signal_number, siginfo_t* info, void* context);

// The folder dumps go to, "<data folder>/Dump/" (after InstallCrashDumpFilter).
const char* CrashDumpFolder();

}  // namespace app

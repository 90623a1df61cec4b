// The crash dump writer: a minidump of the crashing thread when the process dies, one form
// per system.
//
// Linux (crash_dump_posix.cpp): fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
// and uncaught C++ exceptions (std::terminate, which aborts) write the dump with our own
// writer (header, system info, misc info with the process id, thread list with the
// crashing thread's context and stack, memory list, module list with ELF build ids,
// exception stream, the process's memory map); then the action in place before the filter
// was installed runs (normally the default: the process ends with the signal).
// Windows (crash_dump_win32.cpp): the unhandled-exception filter and std::terminate have
// dbghelp's MiniDumpWriteDump write it, from a thread kept for the purpose (a thread whose
// stack overflowed has none left); then the process ends with the exception's code (the
// system's debugger is not started).
//
// The file is <data folder>/Dump/<program>-<version>-YYYYMMDD-HHMMSS.dmp (the data folder
// is the executable's folder when it is writable, else the user's state folder; see
// DataFolder), the local time of the crash in the name. A crash within the same second
// replaces the file.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace app {

// Installs the signal handlers and the terminate handler, gives the calling thread an
// alternate signal stack (so a stack overflow still reaches the handler) and computes
// everything the handler needs that is not safe to compute inside it: the dump folder,
// the file name prefix with program name and version, the local time offset, the system
// description. Calling it again refreshes these values and keeps the first saved actions.
// Call from one thread at a time.
void InstallCrashDumpFilter();

// Linux: gives the calling thread an alternate signal stack, removed when the thread ends.
// A thread without one that overflows its stack dies without a dump; every other crash
// of that thread is dumped. Windows: nothing to do (the dump is written by a thread of
// its own).
void PrepareThreadForCrashDump();

#ifndef _WIN32
// The signal handler. Writes the dump and then re-raises the signal with the earlier
// action. Only async-signal-safe calls; no allocation, no locks.
void CrashDumpFilter(int signal_number, siginfo_t* info, void* context);
#endif

// The folder dumps go to, "<data folder>/Dump/" (after InstallCrashDumpFilter).
const char* CrashDumpFolder();

}  // namespace app

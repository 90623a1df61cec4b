// Writes a minidump of the crashing thread from inside the crash handler: header, system
// info, misc info with the process id, the thread list with the thread's registers and
// stack, the memory list, the exception stream, the module list with ELF build ids and
// the process's memory map as text. Async-signal-safe: static storage only, raw system
// calls, no allocation and no locks; one thread writes at a time.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include "app/minidump_format.h"

namespace app::crash {

struct CrashedThread {
  int signal_number;
  const siginfo_t* info;  // may be null
  const ucontext_t* uc;   // may be null: the registers are then left zero
  pid_t thread_id;
};

// Writes the dump into `fd` (opened for writing, empty) from the process map read last
// (ReadProcessMap) and the system description computed before the crash. A failed write
// leaves a hole; the rest is still written.
void WriteMinidump(int fd, const CrashedThread& crashed, const minidump::SystemInfo& system,
                   const char* system_text);

}  // namespace app::crash

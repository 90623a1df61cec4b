#include "app/crash_dump.h"

#include <cpuid.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "app/minidump_format.h"
#include "app/minidump_writer_posix.h"
#include "app/process_map_posix.h"
#include "app/program_path.h"
#include "app/signal_safe_text.h"
#include "app/version.h"

namespace app {
namespace {

namespace md = minidump;
using signal_safe::Append;
using signal_safe::AppendDigits;
using signal_safe::Length;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

// ---- Written by InstallCrashDumpFilter (one thread at a time), read by the handler. ----
char g_dump_folder[PATH_MAX];  // "<exe folder>/Dump/"
char g_name_prefix[PATH_MAX];  // "<exe folder>/Dump/<program>-<version>-"
char g_exe_path[PATH_MAX];
long g_utc_offset = 0;  // seconds east of UTC when the filter was (re)installed
md::SystemInfo g_system_info;
char g_csd_version[512];
struct sigaction g_previous_actions[NSIG];
bool g_have_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;

// ---- The thread that wins g_writer writes the dump; everything it needs is static. ----
// 0: no dump in progress; a thread id: that thread writes; -1: the dump is finished.
std::atomic<pid_t> g_writer{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Opens <folder>/Dump/<program>-<version>-YYYYMMDD-HHMMSS.dmp for writing, or -1.
int CreateDumpFile() {
  mkdir(g_dump_folder, 0755);  // an existing folder is fine
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long local = static_cast<long>(now.tv_sec) + g_utc_offset;
  long days = local / 86400;
  long seconds = local % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  long year, month, day;
  signal_safe::CivilFromDays(days, year, month, day);
  char path[PATH_MAX];
  path[0] = '\0';
  Append(path, sizeof path, g_name_prefix);
  AppendDigits(path, sizeof path, year, 4);
  AppendDigits(path, sizeof path, month, 2);
  AppendDigits(path, sizeof path, day, 2);
  Append(path, sizeof path, "-");
  AppendDigits(path, sizeof path, seconds / 3600, 2);
  AppendDigits(path, sizeof path, seconds / 60 % 60, 2);
  AppendDigits(path, sizeof path, seconds % 60, 2);
  Append(path, sizeof path, ".dmp");
  // Replaces a dump of the same second.
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Writes the dump of the crash into a new file; nothing when the file cannot be made.
void WriteDump(const crash::CrashedThread& crashed) {
  int fd = CreateDumpFile();
  if (fd < 0) return;
  crash::ReadProcessMap(g_exe_path);
  crash::WriteMinidump(fd, crashed, g_system_info, g_csd_version);
  close(fd);
}

// Puts back the action that was in place before the filter and sends the signal again;
// it is delivered with that action as soon as the handler returns.
void RestoreAndRaise(int signal_number) {
  if (g_have_previous[signal_number]) {
    sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
  } else {
    signal(signal_number, SIG_DFL);
  }
  syscall(SYS_tgkill, getpid(), CurrentThreadId(), signal_number);
}

[[noreturn]] void TerminateHandler() {
  // The earlier handler (normally the one that names the exception on stderr) aborts;
  // SIGABRT then writes the dump.
  std::terminate_handler previous = g_previous_terminate;
  if (previous != nullptr && previous != TerminateHandler) previous();
  std::abort();
}

// ---- Computed at installation, outside any signal handler ----

void PrepareSystemInfo() {
  md::SystemInfo info{};
  info.processor_architecture = md::kProcessorArchitectureAmd64;
  info.platform_id = md::kPlatformLinux;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info.number_of_processors = static_cast<uint8_t>(cpus > 255 ? 255 : cpus < 1 ? 1 : cpus);
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    info.vendor_id[0] = ebx;
    info.vendor_id[1] = edx;
    info.vendor_id[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info.version_information = eax;
    info.feature_information = edx;
    unsigned family = (eax >> 8) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    info.processor_level = static_cast<uint16_t>(family);
    info.processor_revision = static_cast<uint16_t>(((eax >> 4) & 0xF) << 8 | (eax & 0xF));
  }
  g_csd_version[0] = '\0';
  utsname names{};
  if (uname(&names) == 0) {
    // "6.1.0-18-amd64" -> 6, 1, 0
    const char* p = names.release;
    const char* end = p + Length(p);
    uint64_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
      signal_safe::ParseDecimal(p, end, parts[i]);
      if (p < end && *p == '.') ++p;
      else break;
    }
    info.major_version = static_cast<uint32_t>(parts[0]);
    info.minor_version = static_cast<uint32_t>(parts[1]);
    info.build_number = static_cast<uint32_t>(parts[2]);
    std::string text = std::string(names.sysname) + " " + names.release + " " + names.version +
                       " " + names.machine;
    std::strncpy(g_csd_version, text.c_str(), sizeof g_csd_version - 1);
    g_csd_version[sizeof g_csd_version - 1] = '\0';
  }
  g_system_info = info;
}

void PrepareNames() {
  std::string exe = ExecutablePath();
  // An installed program's folder is not ours to write: DataFolder falls back to the
  // user's state folder. Computed here, never in the handler.
  std::string data = DataFolder(exe);
  std::string folder = (data.empty() ? FolderOf(exe) : data) + "Dump/";
  std::string prefix = folder + ProgramNameOf(exe) + "-" + GetFileVersionText(exe) + "-";
  auto copy = [](char* out, size_t size, const std::string& text) {
    std::strncpy(out, text.c_str(), size - 1);
    out[size - 1] = '\0';
  };
  copy(g_exe_path, sizeof g_exe_path, exe);
  copy(g_dump_folder, sizeof g_dump_folder, folder);
  copy(g_name_prefix, sizeof g_name_prefix, prefix);
  time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) != nullptr) g_utc_offset = local.tm_gmtoff;
}

// An alternate signal stack for the thread that owns it; removed when the thread ends.
struct AltStack {
  void* memory = nullptr;
  size_t size = 0;

  ~AltStack() {
    if (memory == nullptr) return;
    stack_t current{};
    char* stack_base = static_cast<char*>(memory) + PageSize();
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack_base) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(memory, size);
  }
  static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
};
thread_local AltStack t_alt_stack;

}  // namespace

void PrepareThreadForCrashDump() {
  if (t_alt_stack.memory != nullptr) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  size_t page = AltStack::PageSize();
  size_t size = kAltStackSize + page;  // one guard page below the stack
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  mprotect(memory, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + page;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size);
    return;
  }
  t_alt_stack.memory = memory;
  t_alt_stack.size = size;
}

void CrashDumpFilter(int signal_number, siginfo_t* info, void* context) {
  int saved_errno = errno;
  pid_t self = CurrentThreadId();
  pid_t expected = 0;
  if (!g_writer.compare_exchange_strong(expected, self)) {
    if (expected != self) {
      // Another thread is writing the dump; the process ends with its signal. Should its
      // earlier action return instead, this thread's signal follows.
      while (g_writer.load() != -1) {
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
    }
    // A fault inside the writer itself, or a second crash: no further dump.
    RestoreAndRaise(signal_number);
    errno = saved_errno;
    return;
  }
  WriteDump({signal_number, info, static_cast<const ucontext_t*>(context), self});
  g_writer.store(-1);
  RestoreAndRaise(signal_number);
  errno = saved_errno;
}

const char* CrashDumpFolder() { return g_dump_folder; }

void InstallCrashDumpFilter() {
  PrepareNames();
  PrepareSystemInfo();
  PrepareThreadForCrashDump();
  for (int signal_number : kFatalSignals) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    bool ours = (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == CrashDumpFilter;
    if (!ours) {
      g_previous_actions[signal_number] = current;
      g_have_previous[signal_number] = true;
    }
    struct sigaction action {};
    action.sa_sigaction = CrashDumpFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  std::terminate_handler current = std::get_terminate();
  if (current != TerminateHandler) {
    g_previous_terminate = current;
    std::set_terminate(TerminateHandler);
  }
}

}  // namespace app

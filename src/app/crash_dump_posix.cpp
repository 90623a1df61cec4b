#include "app/crash_dump.h"

#include <cpuid.h>
#include <elf.h>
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
#include "app/program_path.h"
#include "app/version.h"

namespace app {
namespace {

namespace md = minidump;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;
// Stack memory kept for the crashing thread, from just below its stack pointer upward.
constexpr uint64_t kMaxStackBytes = 512 * 1024;
constexpr uint64_t kRedZone = 128;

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

// ---- Owned by the thread that wins g_writer; everything the writer needs is static. ----
// 0: no dump in progress; a thread id: that thread writes; -1: the dump is finished.
std::atomic<pid_t> g_writer{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

struct Mapping {
  uint64_t start;
  uint64_t end;
  uint64_t offset;
  uint64_t inode;
  bool readable;
  const char* path;  // inside g_maps, not null-terminated
  size_t path_length;
};

struct ModuleEntry {
  uint64_t base;
  uint64_t end;
  const char* path;
  size_t path_length;
  uint8_t build_id[64];
  uint32_t build_id_size;
  uint32_t name_rva;
  md::LocationDescriptor cv_record;
};

constexpr size_t kMapsCapacity = 2 * 1024 * 1024;
constexpr size_t kMaxMappings = 16384;
constexpr size_t kMaxModules = 2048;
char g_maps[kMapsCapacity];
size_t g_maps_size = 0;
Mapping g_mappings[kMaxMappings];
size_t g_mapping_count = 0;
ModuleEntry g_modules[kMaxModules];
size_t g_module_count = 0;
md::Module g_module_records[kMaxModules];
char16_t g_utf16[PATH_MAX + 1];
md::ContextAmd64 g_context;

// ---- Async-signal-safe helpers ----

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

size_t Length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// Appends `text` to the null-terminated `buffer` of `capacity` bytes, truncating.
void Append(char* buffer, size_t capacity, const char* text, size_t length) {
  size_t used = Length(buffer);
  for (size_t i = 0; i < length && used + 1 < capacity; ++i) buffer[used++] = text[i];
  buffer[used] = '\0';
}
void Append(char* buffer, size_t capacity, const char* text) {
  Append(buffer, capacity, text, Length(text));
}

// Appends `value` as `width` decimal digits.
void AppendDigits(char* buffer, size_t capacity, long value, int width) {
  char digits[16];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  Append(buffer, capacity, digits, static_cast<size_t>(width));
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long days, long& year, long& month, long& day) {
  days += 719468;
  long era = (days >= 0 ? days : days - 146096) / 146097;
  long doe = days - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

bool ParseHex(const char*& p, const char* end, uint64_t& value) {
  value = 0;
  const char* start = p;
  for (; p < end; ++p) {
    char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return p != start;
}

bool ParseDecimal(const char*& p, const char* end, uint64_t& value) {
  value = 0;
  const char* start = p;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
  return p != start;
}

void SkipSpaces(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
}

// Reads /proc/self/maps into g_maps and parses it into g_mappings.
void ReadMappings() {
  g_maps_size = 0;
  g_mapping_count = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (g_maps_size < kMapsCapacity) {
    ssize_t n = read(fd, g_maps + g_maps_size, kMapsCapacity - g_maps_size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_maps_size += static_cast<size_t>(n);
  }
  close(fd);

  const char* p = g_maps;
  const char* end = g_maps + g_maps_size;
  while (p < end && g_mapping_count < kMaxMappings) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    Mapping m{};
    uint64_t ignored;
    bool ok = ParseHex(p, line_end, m.start) && p < line_end && *p++ == '-' &&
              ParseHex(p, line_end, m.end);
    SkipSpaces(p, line_end);
    if (ok && line_end - p >= 4) {
      m.readable = p[0] == 'r';
      p += 4;
      SkipSpaces(p, line_end);
      ok = ParseHex(p, line_end, m.offset);
      SkipSpaces(p, line_end);
      ok = ok && ParseHex(p, line_end, ignored) && p < line_end && *p++ == ':' &&
           ParseHex(p, line_end, ignored);
      SkipSpaces(p, line_end);
      ok = ok && ParseDecimal(p, line_end, m.inode);
      SkipSpaces(p, line_end);
      m.path = p;
      m.path_length = static_cast<size_t>(line_end - p);
      if (ok) g_mappings[g_mapping_count++] = m;
    }
    p = line_end < end ? line_end + 1 : end;
  }
}

const Mapping* MappingAt(uint64_t address) {
  for (size_t i = 0; i < g_mapping_count; ++i) {
    if (address >= g_mappings[i].start && address < g_mappings[i].end) return &g_mappings[i];
  }
  return nullptr;
}

// True when [address, address + size) lies in readable mappings (adjacent ones may join).
bool IsReadable(uint64_t address, uint64_t size) {
  uint64_t end = address + size;
  if (end < address) return false;
  while (address < end) {
    const Mapping* m = MappingAt(address);
    if (m == nullptr || !m->readable) return false;
    address = m->end;
  }
  return true;
}

// The readable mapping that holds the stack at `rsp`. After a stack overflow the stack
// pointer has already moved below the stack into the guard area; the stack is then the
// mapping just above it (or above the guard page that holds it).
const Mapping* StackMapping(uint64_t rsp) {
  constexpr uint64_t kGuardReach = 1024 * 1024;
  const Mapping* m = MappingAt(rsp);
  if (m != nullptr && m->readable) return m;
  if (m != nullptr) rsp = m->end - 1;  // a guard page: the stack starts above it
  const Mapping* above = nullptr;
  for (size_t i = 0; i < g_mapping_count; ++i) {
    const Mapping& candidate = g_mappings[i];
    if (candidate.start > rsp && candidate.start - rsp <= kGuardReach &&
        (above == nullptr || candidate.start < above->start)) {
      above = &candidate;
    }
  }
  return above != nullptr && above->readable ? above : nullptr;
}

bool SamePath(const Mapping& a, const Mapping& b) {
  return a.path_length == b.path_length && std::memcmp(a.path, b.path, a.path_length) == 0;
}

// Copies the GNU build id of the ELF image loaded at `module.base` from memory.
void ReadBuildId(ModuleEntry& module) {
  module.build_id_size = 0;
  if (!IsReadable(module.base, sizeof(Elf64_Ehdr))) return;
  Elf64_Ehdr ehdr;
  std::memcpy(&ehdr, reinterpret_cast<const void*>(module.base), sizeof ehdr);
  if (ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_phentsize != sizeof(Elf64_Phdr)) return;
  uint64_t phdrs = module.base + ehdr.e_phoff;
  if (!IsReadable(phdrs, uint64_t{ehdr.e_phnum} * sizeof(Elf64_Phdr))) return;
  const auto* ph = reinterpret_cast<const Elf64_Phdr*>(phdrs);
  // The first loadable segment starts the image; its address gives the load bias.
  uint64_t bias = module.base;
  for (uint32_t i = 0; i < ehdr.e_phnum; ++i) {
    if (ph[i].p_type == PT_LOAD) {
      bias = module.base - (ph[i].p_vaddr & ~uint64_t{0xfff});
      break;
    }
  }
  for (uint32_t i = 0; i < ehdr.e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    uint64_t at = bias + ph[i].p_vaddr;
    uint64_t end = at + ph[i].p_memsz;
    if (!IsReadable(at, ph[i].p_memsz)) continue;
    while (at + sizeof(Elf64_Nhdr) <= end) {
      Elf64_Nhdr note;
      std::memcpy(&note, reinterpret_cast<const void*>(at), sizeof note);
      uint64_t name = at + sizeof note;
      uint64_t desc = name + ((note.n_namesz + 3) & ~3u);
      uint64_t next = desc + ((note.n_descsz + 3) & ~3u);
      if (next > end || next <= at) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0 &&
          note.n_descsz <= sizeof module.build_id) {
        std::memcpy(module.build_id, reinterpret_cast<const void*>(desc), note.n_descsz);
        module.build_id_size = note.n_descsz;
        return;
      }
      at = next;
    }
  }
}

// The ELF images among the mappings; the executable first.
void CollectModules() {
  g_module_count = 0;
  for (size_t i = 0; i < g_mapping_count && g_module_count < kMaxModules; ++i) {
    const Mapping& m = g_mappings[i];
    if (m.offset != 0 || m.inode == 0 || m.path_length == 0 || m.path[0] != '/' ||
        !m.readable || m.end - m.start < sizeof(Elf64_Ehdr) ||
        std::memcmp(reinterpret_cast<const void*>(m.start), ELFMAG, SELFMAG) != 0) {
      continue;
    }
    ModuleEntry& module = g_modules[g_module_count++];
    module = ModuleEntry{};
    module.base = m.start;
    module.end = m.end;
    module.path = m.path;
    module.path_length = m.path_length;
    for (size_t j = i + 1; j < g_mapping_count; ++j) {
      if (g_mappings[j].inode == m.inode && SamePath(g_mappings[j], m)) module.end = g_mappings[j].end;
    }
    ReadBuildId(module);
  }
  size_t exe_length = Length(g_exe_path);
  for (size_t i = 1; i < g_module_count; ++i) {
    if (g_modules[i].path_length == exe_length &&
        std::memcmp(g_modules[i].path, g_exe_path, exe_length) == 0) {
      ModuleEntry exe = g_modules[i];
      for (size_t j = i; j > 0; --j) g_modules[j] = g_modules[j - 1];
      g_modules[0] = exe;
      break;
    }
  }
}

// UTF-8 to UTF-16 into g_utf16; returns the number of code units. Bad bytes become U+FFFD.
size_t ToUtf16(const char* text, size_t length) {
  size_t out = 0;
  size_t i = 0;
  while (i < length && out + 2 <= PATH_MAX) {
    auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xFFFD;
    size_t extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2
                                     : (byte >> 3) == 0x1E ? 3 : 4;
    if (extra == 0) {
      code = byte;
    } else if (extra < 4 && i + extra < length) {
      code = byte & (0x3F >> extra);
      bool ok = true;
      for (size_t k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) ok = false;
        code = (code << 6) | (c & 0x3F);
      }
      if (!ok) {
        code = 0xFFFD;
        extra = 0;
      }
    } else {
      extra = 0;
    }
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      g_utf16[out++] = static_cast<char16_t>(0xD800 + (code >> 10));
      g_utf16[out++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      g_utf16[out++] = static_cast<char16_t>(code);
    }
  }
  g_utf16[out] = 0;
  return out;
}

// Writes the dump at explicit offsets; a failed write leaves a hole and the rest goes on.
struct DumpFile {
  int fd;
  uint32_t position;

  void WriteAt(uint32_t rva, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      // The raw system call: the stack copy holds whatever lies there (in an instrumented
      // build, the sanitizer's guard areas too), which a checking wrapper would refuse.
      ssize_t n = syscall(SYS_pwrite64, fd, bytes + done, size - done,
                          static_cast<off_t>(rva + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  uint32_t Add(const void* data, size_t size) {
    uint32_t rva = position;
    WriteAt(rva, data, size);
    position += static_cast<uint32_t>(size);
    return rva;
  }
  void AlignTo(uint32_t alignment) { position = (position + alignment - 1) & ~(alignment - 1); }

  // A length-prefixed UTF-16 string with a terminating null.
  uint32_t AddString(const char* text, size_t length) {
    size_t units = ToUtf16(text, length);
    AlignTo(4);
    uint32_t bytes = static_cast<uint32_t>(units * 2);
    uint32_t rva = Add(&bytes, sizeof bytes);
    Add(g_utf16, units * 2 + 2);
    return rva;
  }
};

void FillContext(const ucontext_t* uc) {
  std::memset(&g_context, 0, sizeof g_context);
  g_context.context_flags = md::kContextFlags;
  if (uc == nullptr) return;
  const greg_t* g = uc->uc_mcontext.gregs;
  auto r = [&](int index) { return static_cast<uint64_t>(g[index]); };
  g_context.rax = r(REG_RAX);
  g_context.rcx = r(REG_RCX);
  g_context.rdx = r(REG_RDX);
  g_context.rbx = r(REG_RBX);
  g_context.rsp = r(REG_RSP);
  g_context.rbp = r(REG_RBP);
  g_context.rsi = r(REG_RSI);
  g_context.rdi = r(REG_RDI);
  g_context.r8 = r(REG_R8);
  g_context.r9 = r(REG_R9);
  g_context.r10 = r(REG_R10);
  g_context.r11 = r(REG_R11);
  g_context.r12 = r(REG_R12);
  g_context.r13 = r(REG_R13);
  g_context.r14 = r(REG_R14);
  g_context.r15 = r(REG_R15);
  g_context.rip = r(REG_RIP);
  g_context.eflags = static_cast<uint32_t>(r(REG_EFL));
  uint64_t segments = r(REG_CSGSFS);  // cs, gs, fs, ss: 16 bits each
  g_context.seg_cs = static_cast<uint16_t>(segments);
  g_context.seg_gs = static_cast<uint16_t>(segments >> 16);
  g_context.seg_fs = static_cast<uint16_t>(segments >> 32);
  g_context.seg_ss = static_cast<uint16_t>(segments >> 48);
  if (uc->uc_mcontext.fpregs != nullptr) {
    static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof g_context.flt_save);
    std::memcpy(g_context.flt_save, uc->uc_mcontext.fpregs, sizeof g_context.flt_save);
    g_context.mx_csr = uc->uc_mcontext.fpregs->mxcsr;
  }
}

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
  CivilFromDays(days, year, month, day);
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

void WriteDump(int signal_number, const siginfo_t* info, const ucontext_t* uc, pid_t thread_id) {
  int fd = CreateDumpFile();
  if (fd < 0) return;
  ReadMappings();
  CollectModules();
  FillContext(uc);

  constexpr uint32_t kStreams = 7;
  DumpFile file{fd, 0};
  md::Header header{};
  header.signature = md::kSignature;
  header.version = md::kVersion;
  header.number_of_streams = kStreams;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // the clock the file name was made from
  header.time_date_stamp = static_cast<uint32_t>(now.tv_sec);
  file.Add(&header, sizeof header);
  header.stream_directory_rva = file.position;
  md::Directory directory[kStreams] = {};
  uint32_t directory_rva = file.Add(directory, sizeof directory);
  uint32_t stream = 0;
  auto record = [&](uint32_t type, uint32_t rva, uint32_t size) {
    directory[stream++] = md::Directory{type, md::LocationDescriptor{size, rva}};
  };

  // System description, computed at installation.
  file.AlignTo(8);
  md::SystemInfo system = g_system_info;
  uint32_t system_rva = file.Add(&system, sizeof system);
  system.csd_version_rva = file.AddString(g_csd_version, Length(g_csd_version));
  file.WriteAt(system_rva, &system, sizeof system);
  record(md::kSystemInfoStream, system_rva, sizeof system);

  md::MiscInfo misc{};
  misc.size_of_info = sizeof misc;
  misc.flags1 = md::kMiscInfoProcessId;
  misc.process_id = static_cast<uint32_t>(getpid());
  file.AlignTo(8);
  record(md::kMiscInfoStream, file.Add(&misc, sizeof misc), sizeof misc);

  // The crashing thread: its registers and the stack from just below its stack pointer.
  file.AlignTo(16);
  md::LocationDescriptor context{sizeof g_context, file.Add(&g_context, sizeof g_context)};
  md::MemoryDescriptor stack{};
  if (const Mapping* m = StackMapping(g_context.rsp); m != nullptr) {
    uint64_t start = g_context.rsp - kRedZone;
    if (start < m->start || start > g_context.rsp) start = m->start;
    uint64_t end = m->end;
    if (end - start > kMaxStackBytes) end = start + kMaxStackBytes;
    if (!IsReadable(start, end - start)) end = start;
    file.AlignTo(16);
    stack.start_of_memory_range = start;
    stack.memory.data_size = static_cast<uint32_t>(end - start);
    stack.memory.rva = file.Add(reinterpret_cast<const void*>(start), end - start);
  }
  md::Thread thread{};
  thread.thread_id = static_cast<uint32_t>(thread_id);
  thread.stack = stack;
  thread.thread_context = context;
  uint32_t thread_count = 1;
  file.AlignTo(8);
  uint32_t threads_rva = file.Add(&thread_count, sizeof thread_count);
  file.Add(&thread, sizeof thread);
  record(md::kThreadListStream, threads_rva, sizeof thread_count + sizeof thread);

  // The memory list names the stack again, where debuggers look for memory.
  uint32_t range_count = stack.memory.data_size > 0 ? 1 : 0;
  file.AlignTo(8);
  uint32_t memory_rva = file.Add(&range_count, sizeof range_count);
  if (range_count > 0) file.Add(&stack, sizeof stack);
  record(md::kMemoryListStream, memory_rva,
         static_cast<uint32_t>(sizeof range_count + range_count * sizeof stack));

  // On Linux the exception code is the signal number and the flags are its si_code.
  md::ExceptionStream exception{};
  exception.thread_id = static_cast<uint32_t>(thread_id);
  exception.exception_record.exception_code = static_cast<uint32_t>(signal_number);
  if (info != nullptr) {
    exception.exception_record.exception_flags = static_cast<uint32_t>(info->si_code);
    if (signal_number != SIGABRT) {
      exception.exception_record.exception_address = reinterpret_cast<uint64_t>(info->si_addr);
    }
  }
  exception.thread_context = context;
  file.AlignTo(8);
  record(md::kExceptionStream, file.Add(&exception, sizeof exception), sizeof exception);

  // Modules: names and build ids first, then the list that points at them.
  for (size_t i = 0; i < g_module_count; ++i) {
    ModuleEntry& module = g_modules[i];
    module.name_rva = file.AddString(module.path, module.path_length);
    module.cv_record = md::LocationDescriptor{};
    if (module.build_id_size > 0) {
      file.AlignTo(4);
      uint32_t signature = md::kCvSignatureElfBuildId;
      module.cv_record.rva = file.Add(&signature, sizeof signature);
      file.Add(module.build_id, module.build_id_size);
      module.cv_record.data_size = static_cast<uint32_t>(sizeof signature + module.build_id_size);
    }
    md::Module& out = g_module_records[i];
    out = md::Module{};
    out.base_of_image = module.base;
    out.size_of_image = static_cast<uint32_t>(module.end - module.base);
    out.module_name_rva = module.name_rva;
    out.cv_record = module.cv_record;
  }
  uint32_t module_count = static_cast<uint32_t>(g_module_count);
  file.AlignTo(8);
  uint32_t modules_rva = file.Add(&module_count, sizeof module_count);
  file.Add(g_module_records, g_module_count * sizeof(md::Module));
  record(md::kModuleListStream, modules_rva,
         static_cast<uint32_t>(sizeof module_count + g_module_count * sizeof(md::Module)));

  // The process's memory map as text, for debuggers that show memory regions.
  record(md::kLinuxMaps, file.Add(g_maps, g_maps_size), static_cast<uint32_t>(g_maps_size));

  file.WriteAt(directory_rva, directory, sizeof directory);
  file.WriteAt(0, &header, sizeof header);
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
      ParseDecimal(p, end, parts[i]);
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
  WriteDump(signal_number, info, static_cast<const ucontext_t*>(context), self);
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

#include "app/minidump_writer_posix.h"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/process_map_posix.h"
#include "app/signal_safe_text.h"

namespace app::crash {
namespace {

namespace md = minidump;

// Stack memory kept for the crashing thread, from just below its stack pointer upward.
constexpr uint64_t kMaxStackBytes = 512 * 1024;
constexpr uint64_t kRedZone = 128;
constexpr uint32_t kStreams = 7;
constexpr size_t kMaxModules = 2048;

// Static, so that the handler's small alternate stack does not have to hold them.
char16_t g_utf16[PATH_MAX + 1];
md::ContextAmd64 g_context;
md::Module g_module_records[kMaxModules];

// The dump file written at explicit offsets, with its stream directory. A failed write
// leaves a hole and the rest goes on.
class DumpFile {
 public:
  explicit DumpFile(int fd) : fd_(fd) {}

  // The header and an empty directory; the streams follow them.
  void Begin() {
    header_.signature = md::kSignature;
    header_.version = md::kVersion;
    header_.number_of_streams = kStreams;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);  // the clock the file name was made from
    header_.time_date_stamp = static_cast<uint32_t>(now.tv_sec);
    Add(&header_, sizeof header_);
    header_.stream_directory_rva = position_;
    directory_rva_ = Add(directory_, sizeof directory_);
  }
  void Record(uint32_t type, uint32_t rva, uint32_t size) {
    if (streams_ < kStreams) directory_[streams_++] = md::Directory{type, md::LocationDescriptor{size, rva}};
  }
  // Writes the directory and the header again, now that both are complete.
  void Finish() {
    WriteAt(directory_rva_, directory_, sizeof directory_);
    WriteAt(0, &header_, sizeof header_);
  }

  void WriteAt(uint32_t rva, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      // The raw system call: the stack copy holds whatever lies there (in an instrumented
      // build, the sanitizer's guard areas too), which a checking wrapper would refuse.
      ssize_t n = syscall(SYS_pwrite64, fd_, bytes + done, size - done,
                          static_cast<off_t>(rva + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  uint32_t Add(const void* data, size_t size) {
    uint32_t rva = position_;
    WriteAt(rva, data, size);
    position_ += static_cast<uint32_t>(size);
    return rva;
  }
  void AlignTo(uint32_t alignment) { position_ = (position_ + alignment - 1) & ~(alignment - 1); }

  // A length-prefixed UTF-16 string with a terminating null.
  uint32_t AddString(const char* text, size_t length) {
    size_t units = signal_safe::ToUtf16(text, length, g_utf16, PATH_MAX + 1);
    AlignTo(4);
    uint32_t bytes = static_cast<uint32_t>(units * 2);
    uint32_t rva = Add(&bytes, sizeof bytes);
    Add(g_utf16, units * 2 + 2);
    return rva;
  }

 private:
  int fd_;
  uint32_t position_ = 0;
  md::Header header_{};
  md::Directory directory_[kStreams] = {};
  uint32_t directory_rva_ = 0;
  uint32_t streams_ = 0;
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

// The system description (computed before the crash) and the process id.
void WriteSystemStreams(DumpFile& file, const md::SystemInfo& system_info, const char* system_text) {
  file.AlignTo(8);
  md::SystemInfo system = system_info;
  uint32_t system_rva = file.Add(&system, sizeof system);
  system.csd_version_rva = file.AddString(system_text, signal_safe::Length(system_text));
  file.WriteAt(system_rva, &system, sizeof system);
  file.Record(md::kSystemInfoStream, system_rva, sizeof system);

  md::MiscInfo misc{};
  misc.size_of_info = sizeof misc;
  misc.flags1 = md::kMiscInfoProcessId;
  misc.process_id = static_cast<uint32_t>(getpid());
  file.AlignTo(8);
  file.Record(md::kMiscInfoStream, file.Add(&misc, sizeof misc), sizeof misc);
}

// The crashing thread: its registers and the stack from just below its stack pointer, in
// the thread list and again in the memory list, where debuggers look for memory. Returns
// where the registers were written.
md::LocationDescriptor WriteThreadStreams(DumpFile& file, pid_t thread_id) {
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
  file.Record(md::kThreadListStream, threads_rva, sizeof thread_count + sizeof thread);

  uint32_t range_count = stack.memory.data_size > 0 ? 1 : 0;
  file.AlignTo(8);
  uint32_t memory_rva = file.Add(&range_count, sizeof range_count);
  if (range_count > 0) file.Add(&stack, sizeof stack);
  file.Record(md::kMemoryListStream, memory_rva,
              static_cast<uint32_t>(sizeof range_count + range_count * sizeof stack));
  return context;
}

// On Linux the exception code is the signal number and the flags are its si_code.
void WriteExceptionStream(DumpFile& file, const CrashedThread& crashed,
                          md::LocationDescriptor context) {
  md::ExceptionStream exception{};
  exception.thread_id = static_cast<uint32_t>(crashed.thread_id);
  exception.exception_record.exception_code = static_cast<uint32_t>(crashed.signal_number);
  if (crashed.info != nullptr) {
    exception.exception_record.exception_flags = static_cast<uint32_t>(crashed.info->si_code);
    if (crashed.signal_number != SIGABRT) {
      exception.exception_record.exception_address =
          reinterpret_cast<uint64_t>(crashed.info->si_addr);
    }
  }
  exception.thread_context = context;
  file.AlignTo(8);
  file.Record(md::kExceptionStream, file.Add(&exception, sizeof exception), sizeof exception);
}

// Modules: names and build ids first, then the list that points at them.
void WriteModuleList(DumpFile& file) {
  std::span<const LoadedImage> images = LoadedImages();
  size_t count = images.size() < kMaxModules ? images.size() : kMaxModules;
  for (size_t i = 0; i < count; ++i) {
    const LoadedImage& image = images[i];
    md::Module& out = g_module_records[i];
    out = md::Module{};
    out.base_of_image = image.base;
    out.size_of_image = static_cast<uint32_t>(image.end - image.base);
    out.module_name_rva = file.AddString(image.path, image.path_length);
    if (image.build_id_size > 0) {
      file.AlignTo(4);
      uint32_t signature = md::kCvSignatureElfBuildId;
      out.cv_record.rva = file.Add(&signature, sizeof signature);
      file.Add(image.build_id, image.build_id_size);
      out.cv_record.data_size = static_cast<uint32_t>(sizeof signature + image.build_id_size);
    }
  }
  uint32_t module_count = static_cast<uint32_t>(count);
  file.AlignTo(8);
  uint32_t modules_rva = file.Add(&module_count, sizeof module_count);
  file.Add(g_module_records, count * sizeof(md::Module));
  file.Record(md::kModuleListStream, modules_rva,
              static_cast<uint32_t>(sizeof module_count + count * sizeof(md::Module)));
}

// The process's memory map as text, for debuggers that show memory regions.
void WriteMapsText(DumpFile& file) {
  std::span<const char> maps = ProcessMapText();
  file.Record(md::kLinuxMaps, file.Add(maps.data(), maps.size()), static_cast<uint32_t>(maps.size()));
}

}  // namespace

void WriteMinidump(int fd, const CrashedThread& crashed, const md::SystemInfo& system,
                   const char* system_text) {
  FillContext(crashed.uc);
  DumpFile file(fd);
  file.Begin();
  WriteSystemStreams(file, system, system_text);
  md::LocationDescriptor context = WriteThreadStreams(file, crashed.thread_id);
  WriteExceptionStream(file, crashed, context);
  WriteModuleList(file);
  WriteMapsText(file);
  file.Finish();
}

}  // namespace app::crash

// The records of the minidump file format (MDMP) that the crash dump writer produces.
//
// All records are little-endian and packed as the format defines them; the thread
// context is the AMD64 CONTEXT record. Stream types above 0x47670000 are the Linux
// extensions that debuggers read from Linux minidumps.
#pragma once

#include <cstdint>

namespace app::minidump {

// Stored little-endian, the bytes read 4d 44 4d 50 in the file, "MDMP" in order.
inline constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr uint32_t kVersion = 0xa793;

// These numbers go into the file as Directory::stream_type and are how a reader finds a stream, so
// they must not be renumbered.
enum StreamType : uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMiscInfoStream = 15,
  kLinuxProcStatus = 0x47670003,
  kLinuxMaps = 0x47670009,
};

inline constexpr uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr uint32_t kPlatformLinux = 0x8201;
inline constexpr uint32_t kMiscInfoProcessId = 0x1;
// Written ahead of the raw build id in a module's cv_record; a 20-byte id makes a record of 24
// bytes.
inline constexpr uint32_t kCvSignatureElfBuildId = 0x4270454c;  // "LEpB"

// CONTEXT_AMD64 with its control, integer, segment and floating-point parts.
inline constexpr uint32_t kContextAmd64 = 0x00100000;
// Tells the reader which parts of the context are valid: 0x0010000f here. The debug registers are
// not claimed, and the writer leaves them zero.
inline constexpr uint32_t kContextFlags = kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;

#pragma pack(push, 4)

// Sits at offset 0. The writer puts the directory right behind it at 32; seven entries of 12 bytes
// end at 116, where the stream data can begin.
struct Header {
  uint32_t signature;
  uint32_t version;
  uint32_t number_of_streams;
  uint32_t stream_directory_rva;
  uint32_t checksum;
  uint32_t time_date_stamp;
  uint64_t flags;
};
static_assert(sizeof(Header) == 32);

// `rva` counts bytes from the start of the file, not a memory address; at 32 bits it cannot reach
// beyond 4 GiB.
struct LocationDescriptor {
  uint32_t data_size;
  uint32_t rva;
};

struct Directory {
  uint32_t stream_type;
  LocationDescriptor location;
};
static_assert(sizeof(Directory) == 12);

// Pairs an address in the crashed process with the place in the file where its bytes were copied.
struct MemoryDescriptor {
  uint64_t start_of_memory_range;
  LocationDescriptor memory;
};
static_assert(sizeof(MemoryDescriptor) == 16);

struct SystemInfo {
  uint16_t processor_architecture;
  uint16_t processor_level;
  uint16_t processor_revision;
  uint8_t number_of_processors;
  uint8_t product_type;
  uint32_t major_version;
  uint32_t minor_version;
  uint32_t build_number;
  uint32_t platform_id;
  // The string is written after this record, so the writer fills in the offset and writes the
  // record a second time.
  uint32_t csd_version_rva;
  uint16_t suite_mask;
  uint16_t reserved2;
  uint32_t vendor_id[3];
  uint32_t version_information;
  uint32_t feature_information;
  uint32_t amd_extended_cpu_features;
};
static_assert(sizeof(SystemInfo) == 56);

struct MiscInfo {
  uint32_t size_of_info;
  // Says which fields below hold data. With only kMiscInfoProcessId set, the zero times read as
  // absent.
  uint32_t flags1;
  uint32_t process_id;
  uint32_t process_create_time;
  uint32_t process_user_time;
  uint32_t process_kernel_time;
};
static_assert(sizeof(MiscInfo) == 24);

// In the thread list it follows a 4-byte count directly, so its 64-bit fields may fall on 4-byte
// boundaries in the file.
struct Thread {
  uint32_t thread_id;
  uint32_t suspend_count;
  uint32_t priority_class;
  uint32_t priority;
  uint64_t teb;
  MemoryDescriptor stack;
  LocationDescriptor thread_context;
};
static_assert(sizeof(Thread) == 48);

struct Exception {
  uint32_t exception_code;
  uint32_t exception_flags;
  uint64_t exception_record;
  uint64_t exception_address;
  uint32_t number_parameters;
  // Fills bytes 28 to 31, so that the 64-bit array starts at 32.
  uint32_t unused_alignment;
  uint64_t exception_information[15];
};

struct ExceptionStream {
  uint32_t thread_id;
  uint32_t alignment;
  Exception exception_record;
  LocationDescriptor thread_context;
};
static_assert(sizeof(ExceptionStream) == 168);

// Stays zero in the writer's module records.
struct FixedFileInfo {
  uint32_t signature;
  uint32_t struc_version;
  uint32_t file_version_ms;
  uint32_t file_version_ls;
  uint32_t product_version_ms;
  uint32_t product_version_ls;
  uint32_t file_flags_mask;
  uint32_t file_flags;
  uint32_t file_os;
  uint32_t file_type;
  uint32_t file_subtype;
  uint32_t file_date_ms;
  uint32_t file_date_ls;
};
static_assert(sizeof(FixedFileInfo) == 52);

struct Module {
  uint64_t base_of_image;
  uint32_t size_of_image;
  uint32_t checksum;
  uint32_t time_date_stamp;
  uint32_t module_name_rva;
  FixedFileInfo version_info;
  // Points at the signature and build id; its size stays 0 for an image without one.
  LocationDescriptor cv_record;
  LocationDescriptor misc_record;
  uint64_t reserved0;
  uint64_t reserved1;
};
// Depends on the 4-byte packing: reserved0 lies at offset 92, and natural alignment would move it
// to 96 and make the record 112 bytes.
static_assert(sizeof(Module) == 108);

#pragma pack(pop)

struct alignas(16) M128 {
  uint64_t low;
  int64_t high;
};

// The AMD64 CONTEXT record.
struct alignas(16) ContextAmd64 {
  uint64_t p1_home, p2_home, p3_home, p4_home, p5_home, p6_home;
  uint32_t context_flags;
  // The FXSAVE area holds this value too; the writer fills both.
  uint32_t mx_csr;
  // The order differs from the kernel's packed cs, gs, fs, ss, so the writer assigns by name; ds
  // and es stay zero.
  uint16_t seg_cs, seg_ds, seg_es, seg_fs, seg_gs, seg_ss;
  uint32_t eflags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t flt_save[512];  // the FXSAVE area
  M128 vector_register[26];
  uint64_t vector_control;
  uint64_t debug_control;
  uint64_t last_branch_to_rip;
  uint64_t last_branch_from_rip;
  uint64_t last_exception_to_rip;
  uint64_t last_exception_from_rip;
};
// No padding is needed: flt_save starts at 256, vector_register at 768, and the last six fields
// run from 1184 to 1232, a multiple of 16.
static_assert(sizeof(ContextAmd64) == 1232);

}  // namespace app::minidump

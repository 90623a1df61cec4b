// The index file format (zarquin/FORMAT.md): constants, the header, parsing with every
// check, the stamp and the encoder. Shared by the index object, creation, the tests, the
// fuzz target and the benchmark; no I/O here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarquin {

// Windows error codes the library returns.
namespace code {
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kInvalidData = 13;        // wrong magic, unsupported version
inline constexpr uint32_t kReadFault = 30;          // a file changed while it was read
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kInvalidName = 123;       // a name that cannot be indexed
inline constexpr uint32_t kFilenameTooLong = 206;   // a path over 259 UTF-16 units
inline constexpr uint32_t kDirectory = 267;         // a game folder that is no folder
inline constexpr uint32_t kIoDevice = 1117;
inline constexpr uint32_t kCancelled = 1223;
inline constexpr uint32_t kFileCorrupt = 1392;      // truncated, checksum, structure, path
}  // namespace code

inline constexpr char kMagic[8] = {'Z', 'Q', 'I', 'D', 'X', '\x1a', '\r', '\n'};
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 128;
inline constexpr size_t kFolderRecordSize = 8;
inline constexpr size_t kFileRecordSize = 40;
inline constexpr size_t kBlockRecordSize = 20;
inline constexpr uint32_t kBlockBytes = 32768;
inline constexpr uint32_t kMaxPathUnits = 259;  // without the terminator
inline constexpr uint32_t kInlineFlag = 0x80000000u;
inline constexpr uint32_t kSizeMask = 0x0001FFFFu;
inline constexpr uint32_t kDirectoryAttribute = 0x10;
// Files up to this many bytes keep their data inline by default (FORMAT.md says why).
inline constexpr uint32_t kDefaultInlineLimit = 4096;
inline constexpr char16_t kIndexFolderName[] = u"7a3f09c1e5d84b26a0f3c7e9128d5b64";

struct Header {
  uint32_t version = kFormatVersion;
  uint64_t file_size = 0;
  uint64_t game_id = 0;
  std::array<uint8_t, 16> stamp{};
  uint32_t folder_count = 0;
  uint32_t file_count = 0;
  uint64_t block_count = 0;
  uint64_t total_bytes = 0;
  uint32_t string_units = 0;
  uint32_t inline_block_count = 0;
  uint64_t meta_size = 0;
  uint64_t inline_bytes = 0;
  uint64_t meta_checksum = 0;
  uint64_t block_checksum = 0;

  uint64_t MetaOffset() const { return kHeaderSize; }
  uint64_t BlockOffset() const { return kHeaderSize + meta_size; }
  uint64_t BlockSectionSize() const { return block_count * kBlockRecordSize + inline_bytes; }
};

// A string of the pool: `offset` and `length` in UTF-16 units, terminator not counted.
struct StringRef {
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct FileRecord {
  StringRef path;
  StringRef name;
  uint32_t attributes = 0;
  uint32_t write_time = 0;
  uint64_t size = 0;
  uint64_t block_count = 0;
  uint64_t first_block = 0;  // derived: the sum of the earlier files' block counts
};

// The header, folder table, file table and string pool, checked. The pool is read where it
// lies in the meta section's bytes when the host can (little-endian, aligned): those bytes
// must then outlive the Meta. Not copied, so that a pool of its own is never left behind.
struct Meta {
  Meta() = default;
  Meta(const Meta&) = delete;
  Meta& operator=(const Meta&) = delete;
  const char16_t* pool = nullptr;  // `pool_units` units
  size_t pool_units = 0;
  std::vector<char16_t> own_pool;  // the pool copied, where it cannot be read in place
  std::vector<StringRef> folders;
  std::vector<FileRecord> files;
  const char16_t* Text(StringRef s) const { return pool + s.offset; }
};

// Reads and checks the 128 header bytes of a file of `actual_size` bytes (`bytes` holds
// min(actual_size, 128) of them). 13 for a wrong magic or version, 1392 for anything else.
uint32_t ParseHeader(const uint8_t* bytes, uint64_t actual_size, Header& header);
// Writes the header (with its checksum) into 128 bytes.
void EncodeHeader(const Header& header, uint8_t* out);
// Checks and reads the meta section (`header.meta_size` bytes); `out` may read its strings
// in `meta`, which must then stay while `out` is used.
uint32_t ParseMeta(const Header& header, const uint8_t* meta, Meta& out);
// Checks the block section (`header.BlockSectionSize()` bytes): its checksum and every
// record against the file table.
uint32_t CheckBlocks(const Header& header, const Meta& meta, const uint8_t* blocks);

// One block record of a checked block section.
struct BlockView {
  uint32_t size;
  bool is_inline;
  const uint8_t* payload;  // the digest, or the inline data
};
BlockView ReadBlock(const Header& header, const uint8_t* blocks, uint64_t number);

// The stamp of a checked index (FORMAT.md: MD5 of the content in canonical order).
// False when MD5 is not available.
bool ComputeStamp(const Header& header, const Meta& meta, const uint8_t* blocks,
                  std::array<uint8_t, 16>& stamp);

// True when `path` is a relative index path that FORMAT.md allows.
bool IsSafeRelativePath(std::u16string_view path);
// True when `name` may stand as one element of an index path (no '\', '/', ':', NUL, not
// "." or "..", not empty).
bool IsSafeName(std::u16string_view name);

// What the encoder writes.
struct ModelFile {
  std::u16string path;  // '\'-separated, relative
  std::u16string name;  // shown in messages
  uint32_t attributes = 0;
  uint32_t write_time = 0;
  uint64_t size = 0;
  bool is_inline = false;
  std::string inline_data;                     // `size` bytes when is_inline
  std::vector<std::array<uint8_t, 16>> digests;  // ceil(size / 32768) when not inline
};
struct Model {
  uint64_t game_id = 0;
  std::vector<std::u16string> folders;
  std::vector<ModelFile> files;
};

// Encodes a whole index file, stamp and checksums included. Checks its own output with
// the parser; returns that check's code (0 on success) and the bytes in `out`.
// With `check` false (tests only) nothing is checked and the stamp stays zero, so that
// hostile indexes can be made.
uint32_t EncodeIndex(const Model& model, std::vector<uint8_t>& out, bool check = true);
// Recomputes the section checksums (where the header's sizes fit the bytes) and the header
// checksum of an index file in `file`: lets tests and the fuzz target reach the checks
// behind the checksums.
void RefreshChecksums(std::vector<uint8_t>& file);
// Rebuilds a file from a checked header, meta section and block section with the header's
// current game id (the stamp and section checksums stay).
std::vector<uint8_t> AssembleIndex(const Header& header, const uint8_t* meta,
                                   const uint8_t* blocks);

}  // namespace zarquin

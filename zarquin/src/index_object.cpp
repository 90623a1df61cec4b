/*
 * Opens an index from a byte source and answers queries on it, doing the costly work only when
 * asked. OpenIndex parses the header, builds an IndexObject and calls LoadMeta, which must succeed
 * before the object is used. The block section, the block objects and the stamp check are each
 * produced once, behind a ready flag and one shared mutex, and the outcome is kept, failure
 * included. Entries and blocks hold no data of their own: an entry stores its owner and number, a
 * block derives both from its address, so neither may outlive the index.
 */
#include "index_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host.h"

namespace zarquin {
namespace {

class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(std::unique_ptr<HostFile> file) : file_(std::move(file)) {}
  uint64_t Size() const override { return file_->size(); }
  uint32_t Read(uint64_t offset, size_t size, void* out) override {
    return file_->ReadAt(offset, size, out);
  }

 private:
  std::unique_ptr<HostFile> file_;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  uint32_t Read(uint64_t offset, size_t size, void* out) override {
    // Testing the offset first keeps the subtraction from wrapping, and offset + size, which could
    // overflow, is never formed. With 100 bytes held, offset 90 and size 20 fail because 20 > 10;
    // offset 100 with size 0 passes.
    if (offset > bytes_.size() || size > bytes_.size() - offset) return code::kFileCorrupt;
    if (size != 0) std::memcpy(out, bytes_.data() + offset, size);
    return code::kOk;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Block objects live in chunks of 64 KiB aligned to 64 KiB: the first 16 bytes of a chunk
// name the owner and the chunk's first block number, the other 8190 slots hold one block
// object (a vtable pointer) each. 8 bytes per block instead of a pointer-carrying object.
constexpr size_t kChunkBytes = 65536;
constexpr size_t kHeaderSlots = 2;
constexpr size_t kBlocksPerChunk = kChunkBytes / sizeof(void*) - kHeaderSlots;
struct ChunkHeader {
  IndexObject* owner;
  uint64_t first;
};
// Number and BlockAt count past the header in pointer-sized slots, so a header of any other size
// would put the block objects in the wrong place.
static_assert(sizeof(ChunkHeader) == kHeaderSlots * sizeof(void*));

ChunkHeader* ChunkOf(const void* block) {
  // Clearing the low 16 bits gives the chunk start, for example 0x12348 becomes 0x10000. This
  // works only for objects placed by EnsureChunks, because it depends on the 64 KiB alignment of
  // the chunk.
  auto address = reinterpret_cast<uintptr_t>(block) & ~uintptr_t{kChunkBytes - 1};
  return reinterpret_cast<ChunkHeader*>(address);
}

// Handed out only when the block objects could not be allocated: a block that is never
// valid and never empty-but-accepted.
class FailedBlock final : public TorrentIndexBlock {
 public:
  uint32_t GetSize() override { return 0; }
  uint32_t GetData(void*) override { return 0; }
  bool GetDigest(uint8_t*) override { return false; }
};

// Compares without regard to ASCII case or slash direction, so "Data/A.TXT" matches "data\a.txt";
// other characters must be equal. A shorter string ends in a mismatch at its terminator, so
// neither is read past its end.
bool PathsMatch(const char16_t* a, const char16_t* b) {
  auto fold = [](char16_t c) -> char16_t {
    if (c == u'/') return u'\\';
    return (c >= u'A' && c <= u'Z') ? c + 32 : c;
  };
  for (;; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
    if (*a == 0) return true;
  }
}

}  // namespace

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes) {
  return std::make_unique<MemoryByteSource>(std::move(bytes));
}

// ---- EntryObject ----

const FileRecord& EntryObject::Record() const { return owner_->meta_.files[number_]; }
uint32_t EntryObject::GetAttributes() { return Record().attributes; }
uint64_t EntryObject::GetNumber() { return number_; }
uint32_t EntryObject::GetWriteTime() { return Record().write_time; }
const char16_t* EntryObject::GetPath(char16_t*) { return owner_->meta_.Text(Record().path); }
const char16_t* EntryObject::GetName() { return owner_->meta_.Text(Record().name); }
uint64_t EntryObject::GetSize() { return Record().size; }
uint64_t EntryObject::GetBlockCount() { return Record().block_count; }
// Nothing is cached: each call walks the file's records, so the cost grows with its block count.
// An unusable block section gives 0, the same answer as a file without inline blocks.
uint64_t EntryObject::GetInlineBlockCount() {
  if (!owner_->BlocksOk()) return 0;
  const FileRecord& f = Record();
  uint64_t n = 0;
  for (uint64_t i = 0; i < f.block_count; ++i) n += owner_->Block(f.first_block + i).is_inline;
  return n;
}

// ---- BlockObject ----

IndexObject* BlockObject::Owner() const { return ChunkOf(this)->owner; }
// The reverse of the address computed in BlockAt. With 8-byte pointers, an object 24 bytes into
// the second chunk is in slot 3, and 8190 + 3 - 2 gives block 8191.
uint64_t BlockObject::Number() const {
  const ChunkHeader* chunk = ChunkOf(this);
  auto slot = (reinterpret_cast<uintptr_t>(this) - reinterpret_cast<uintptr_t>(chunk)) /
              sizeof(void*);
  return chunk->first + slot - kHeaderSlots;
}
uint32_t BlockObject::GetSize() {
  IndexObject* owner = Owner();
  if (!owner->BlocksOk()) return owner->ExpectedBlockSize(Number());
  return owner->Block(Number()).size;
}
// The buffer needs room for GetSize() bytes, since no length is passed in. A return of 0 can mean
// a null buffer, a block that is not inline or an unusable section.
uint32_t BlockObject::GetData(void* buffer) {
  IndexObject* owner = Owner();
  if (buffer == nullptr || !owner->BlocksOk()) return 0;
  BlockView b = owner->Block(Number());
  if (!b.is_inline) return 0;
  std::memcpy(buffer, b.payload, b.size);
  return b.size;
}
bool BlockObject::GetDigest(uint8_t* digest) {
  IndexObject* owner = Owner();
  if (digest == nullptr || !owner->BlocksOk()) return false;
  BlockView b = owner->Block(Number());
  // The payload of an inline block is its data, not a digest, so it must not be copied out as one.
  if (b.is_inline) return false;
  std::memcpy(digest, b.payload, 16);
  return true;
}
// Objects are placed one per pointer-sized slot; a data member added to BlockObject would make
// neighbours overlap.
static_assert(sizeof(BlockObject) == sizeof(void*));

// ---- IndexObject ----

IndexObject::IndexObject(std::unique_ptr<ByteSource> source, const Header& header)
    : source_(std::move(source)), header_(header) {}

IndexObject::~IndexObject() = default;

uint32_t IndexObject::LoadMeta() {
  meta_raw_.resize(header_.meta_size);
  uint32_t rc = source_->Read(header_.MetaOffset(), meta_raw_.size(), meta_raw_.data());
  if (rc != code::kOk) return rc;
  rc = ParseMeta(header_, meta_raw_.data(), meta_);
  if (rc != code::kOk) return rc;
  // GetEntry hands out pointers into this vector and GetBlock recognises entries by address, so it
  // must not grow or move once loading is done.
  entries_.reserve(header_.file_count);
  for (uint32_t i = 0; i < header_.file_count; ++i) entries_.emplace_back(this, i);
  return code::kOk;
}

void IndexObject::LoadBlocks() {
  if (!blocks_.Allocate(header_.BlockSectionSize())) {
    blocks_error_ = code::kNotEnoughMemory;
    return;
  }
  blocks_error_ = source_->Read(header_.BlockOffset(), blocks_.size(), blocks_.data());
  if (blocks_error_ == code::kOk) blocks_error_ = CheckBlocks(header_, meta_, blocks_.data());
  // Releasing on failure frees the memory, and from then on blocks_.data() is null: callers must
  // look at blocks_error_ before they touch a record.
  if (blocks_error_ != code::kOk) blocks_.Release();
}

void IndexObject::EnsureChunks() {
  if (chunks_ready_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(once_mutex_);
  // Another thread may have built the chunks while this one waited for the lock; building them
  // again would release memory whose block pointers are already in use.
  if (chunks_ready_.load(std::memory_order_relaxed)) return;
  // The block objects exist whatever the block section holds, so that every GetBlock of a
  // listed block answers (with "no digest, no data" when the section is unusable).
  chunk_count_ = (header_.block_count + kBlocksPerChunk - 1) / kBlocksPerChunk;
  if (!chunks_.Allocate(chunk_count_ * kChunkBytes, kChunkBytes)) {
    chunk_count_ = 0;
  } else {
    for (uint64_t c = 0; c < chunk_count_; ++c) {
      uint8_t* chunk = chunks_.data() + c * kChunkBytes;
      new (chunk) ChunkHeader{this, c * kBlocksPerChunk};
      // The last chunk may be partly filled. With 8190 blocks per chunk, 10000 blocks take two
      // chunks, and the second gets 10000 - 8190 = 1810 objects.
      uint64_t count =
          std::min<uint64_t>(kBlocksPerChunk, header_.block_count - c * kBlocksPerChunk);
      for (uint64_t s = 0; s < count; ++s)
        new (chunk + (kHeaderSlots + s) * sizeof(void*)) BlockObject();
    }
  }
  chunks_ready_.store(true, std::memory_order_release);
}

// The table points into blocks_ rather than at a copy, so it is usable only while the index lives.
// The inline data starts right after the last block record. On failure the table is left
// untouched.
uint32_t IndexObject::BlockTable(ZqBlockTable& table) {
  uint32_t rc = EnsureBlocks();
  if (rc != code::kOk) return rc;
  table.records = blocks_.data();
  table.block_count = header_.block_count;
  table.inline_data = blocks_.data() + header_.block_count * kBlockRecordSize;
  table.inline_bytes = header_.inline_bytes;
  return code::kOk;
}

uint32_t IndexObject::EnsureBlocks() {
  if (!blocks_ready_.load(std::memory_order_acquire)) {
    std::lock_guard lock(once_mutex_);
    if (!blocks_ready_.load(std::memory_order_relaxed)) {
      LoadBlocks();
      // Set even when loading failed, so that the error sticks and the source is not read again.
      blocks_ready_.store(true, std::memory_order_release);
    }
  }
  return blocks_error_;
}

// The binary search needs the files ordered by first block. Files without blocks are stepped over.
// For a file with first block 10 and three blocks, numbers 10 and 11 give kBlockBytes, and 12
// gives what remains, size - 2 * kBlockBytes. A number that no file holds gives 0.
uint32_t IndexObject::ExpectedBlockSize(uint64_t number) const {
  // The file whose blocks hold `number`: the last whose first block is not after it.
  auto it = std::upper_bound(meta_.files.begin(), meta_.files.end(), number,
                             [](uint64_t n, const FileRecord& f) { return n < f.first_block; });
  while (it != meta_.files.begin()) {
    --it;
    if (number < it->first_block + it->block_count) {
      uint64_t i = number - it->first_block;
      return static_cast<uint32_t>(i + 1 < it->block_count ? kBlockBytes
                                                           : it->size - i * kBlockBytes);
    }
    if (it->block_count != 0) break;
  }
  return 0;
}

TorrentIndexBlock* IndexObject::BlockAt(uint64_t number) {
  static FailedBlock failed;
  if (chunk_count_ == 0) return &failed;
  // With 8190 blocks per chunk, block 8195 is in chunk 1 at slot 2 + 5 = 7, which Number turns
  // back into 8190 + 7 - 2.
  uint8_t* chunk = chunks_.data() + (number / kBlocksPerChunk) * kChunkBytes;
  return reinterpret_cast<BlockObject*>(chunk + (kHeaderSlots + number % kBlocksPerChunk) *
                                                    sizeof(void*));
}

void IndexObject::GetStamp(uint8_t* stamp) {
  if (stamp != nullptr) std::memcpy(stamp, header_.stamp.data(), 16);
}
uint64_t IndexObject::GetGameId() { return header_.game_id; }
uint32_t IndexObject::GetFormatVersion() { return header_.version; }
uint64_t IndexObject::GetTotalBytes() { return header_.total_bytes; }
uint64_t IndexObject::GetTotalBlocks() { return header_.block_count; }
uint64_t IndexObject::GetFolderCount() { return header_.folder_count; }
uint64_t IndexObject::GetFileCount() { return header_.file_count; }
uint64_t IndexObject::GetInlineBlockCount() { return header_.inline_block_count; }
uint64_t IndexObject::GetFileBytes() { return header_.file_size; }
void IndexObject::SetGameId(uint64_t game_id) { header_.game_id = game_id; }

uint32_t IndexObject::Verify() {
  uint32_t rc = EnsureBlocks();
  if (rc != code::kOk) return rc;
  if (check_ready_.load(std::memory_order_acquire)) return check_error_;
  // EnsureBlocks locks the same mutex, which is not recursive, so it has to return before the lock
  // is taken here.
  std::lock_guard lock(once_mutex_);
  if (!check_ready_.load(std::memory_order_relaxed)) {
    try {
      std::array<uint8_t, 16> stamp{};
      if (!ComputeStamp(header_, meta_, blocks_.data(), stamp)) check_error_ = code::kIoDevice;
      else if (stamp != header_.stamp) check_error_ = code::kFileCorrupt;
    } catch (const std::bad_alloc&) {
      // Running out of memory is stored like any other result: later calls return this code
      // without trying again.
      check_error_ = code::kNotEnoughMemory;
    }
    check_ready_.store(true, std::memory_order_release);
  }
  return check_error_;
}

void IndexObject::PrepareSave() { Verify(); }

TorrentIndexEntry* IndexObject::GetEntry(uint64_t number) {
  return number < entries_.size() ? &entries_[number] : nullptr;
}

TorrentIndexBlock* IndexObject::GetBlock(TorrentIndexEntry* entry, uint64_t number, uint64_t*) {
  // Only an entry of this index: compare addresses against the entry array.
  auto address = reinterpret_cast<uintptr_t>(entry);
  auto first = reinterpret_cast<uintptr_t>(entries_.data());
  auto end = reinterpret_cast<uintptr_t>(entries_.data() + entries_.size());
  if (entry == nullptr || address < first || address >= end ||
      (address - first) % sizeof(EntryObject) != 0)
    return nullptr;
  const FileRecord& f = meta_.files[(address - first) / sizeof(EntryObject)];
  if (number >= f.block_count) return nullptr;
  // A failed load does not stop the lookup. The block is returned all the same, and its methods
  // ask BlocksOk themselves.
  EnsureBlocks();
  EnsureChunks();
  return BlockAt(f.first_block + number);
}

// A linear scan in file order; if several stored paths match under PathsMatch, the first one wins.
TorrentIndexEntry* IndexObject::FindEntry(const char16_t* path) {
  if (path == nullptr) return nullptr;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (PathsMatch(meta_.Text(meta_.files[i].path), path)) return &entries_[i];
  return nullptr;
}

// The caller's array must have a slot for every folder, as its length is not passed in. The
// strings still belong to the index.
void IndexObject::GetFolders(const char16_t** folders) {
  if (folders == nullptr) return;
  for (size_t i = 0; i < meta_.folders.size(); ++i) folders[i] = meta_.Text(meta_.folders[i]);
}

const char16_t* IndexObject::GetFolder(uint64_t number) {
  return number < meta_.folders.size() ? meta_.Text(meta_.folders[number]) : nullptr;
}

uint32_t IndexObject::Serialize(std::vector<uint8_t>& out) {
  uint32_t rc = Verify();
  if (rc != code::kOk) return rc;
  out = AssembleIndex(header_, meta_raw_.data(), blocks_.data());
  return code::kOk;
}

uint32_t IndexObject::SaveTo(const std::string& host_path, bool flush) {
  uint32_t rc = Verify();
  if (rc != code::kOk) return rc;
  // The bytes Serialize gives, written from where they lie: an index of millions of blocks
  // is not copied once more to be saved.
  uint8_t head[kHeaderSize];
  EncodeHeader(header_, head);
  // The order of the pieces is the order of the sections in the saved file, and the count passed
  // below must match the array.
  const FilePiece pieces[] = {{head, kHeaderSize},
                              {meta_raw_.data(), header_.meta_size},
                              {blocks_.data(), header_.BlockSectionSize()}};
  return WriteFileAtomically(host_path, pieces, 3, flush);
}

uint32_t OpenIndex(std::unique_ptr<ByteSource> source, IndexObject** out) {
  *out = nullptr;
  uint64_t size = source->Size();
  uint8_t head[kHeaderSize] = {};
  uint32_t rc = code::kOk;
  if (size > kHeaderSize && size <= kReadWholeMax) {
    // A small index (a game of some hundred files) is read whole at once: one read
    // instead of one per section, and nothing is read from its file again.
    std::vector<uint8_t> whole(size);
    rc = source->Read(0, whole.size(), whole.data());
    if (rc != code::kOk) return rc;
    std::memcpy(head, whole.data(), kHeaderSize);
    source = MemorySource(std::move(whole));
  } else {
    // An input shorter than a header leaves the rest of head zero; ParseHeader is also given the
    // real size to judge it by.
    rc = source->Read(0, std::min<uint64_t>(size, kHeaderSize), head);
    if (rc != code::kOk) return rc;
  }
  Header header;
  rc = ParseHeader(head, size, header);
  if (rc != code::kOk) return rc;
  // The unique_ptr destroys the index if LoadMeta fails. Only success hands ownership to the
  // caller; otherwise *out stays null.
  auto index = std::make_unique<IndexObject>(std::move(source), header);
  rc = index->LoadMeta();
  if (rc != code::kOk) return rc;
  *out = index.release();
  return code::kOk;
}

// The open file moves into the source and then into the index, unless OpenIndex replaces that
// source with a copy in memory.
uint32_t OpenIndexFile(const std::string& host, IndexObject** out) {
  auto file = std::make_unique<HostFile>();
  uint32_t rc = file->Open(host, /*no_follow=*/false);
  if (rc != code::kOk) return rc;
  if (!file->regular()) return code::kAccessDenied;
  return OpenIndex(std::make_unique<FileByteSource>(std::move(file)), out);
}

}  // namespace zarquin

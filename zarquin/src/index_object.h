// The library's TorrentIndex: an opened index file.
//
// Opening reads and checks the header and the meta section (folders, files, strings); the
// block section (block table and inline data) is read and checked on first use, so that
// asking for the game id and stamp costs in proportion to the header and the file table.
// A block section that fails its check leaves every block reporting no digest and no
// data, Verify() and PrepareSave() report the failure and no save writes the index.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "format.h"
#include "large_buffer.h"
#include "zarquin/zarquin.h"

namespace zarquin {

// Where an index's bytes come from: its file (kept open while the index lives, so that a
// file replaced meanwhile is not mixed in), or memory (fuzzing; a small file read whole).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  virtual uint32_t Read(uint64_t offset, size_t size, void* out) = 0;
};
std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes);
// An index file up to this size is read whole when it is opened, into memory that then
// stands for the file.
inline constexpr uint64_t kReadWholeMax = 64 * 1024;

class IndexObject;

class EntryObject final : public TorrentIndexEntry {
 public:
  EntryObject(IndexObject* owner, uint32_t number) : owner_(owner), number_(number) {}
  uint32_t GetAttributes() override;
  uint64_t GetNumber() override;
  uint32_t GetWriteTime() override;
  const char16_t* GetPath(char16_t* buffer) override;
  uint64_t GetInlineBlockCount() override;
  const char16_t* GetName() override;
  uint64_t GetSize() override;
  uint64_t GetBlockCount() override;

 private:
  const FileRecord& Record() const;
  IndexObject* owner_;
  uint32_t number_;
};

// A block object is its vtable pointer alone; it finds its index and number from its
// address (blocks live in aligned chunks whose first 16 bytes name the owner).
class BlockObject final : public TorrentIndexBlock {
 public:
  uint32_t GetSize() override;
  uint32_t GetData(void* buffer) override;
  bool GetDigest(uint8_t* digest) override;

 private:
  IndexObject* Owner() const;
  uint64_t Number() const;
};

class IndexObject final : public TorrentIndex {
 public:
  IndexObject(std::unique_ptr<ByteSource> source, const Header& header);
  ~IndexObject();
  IndexObject(const IndexObject&) = delete;
  IndexObject& operator=(const IndexObject&) = delete;

  // Reads and checks the meta section; the header is already checked.
  uint32_t LoadMeta();

  void GetStamp(uint8_t* stamp) override;
  uint64_t GetGameId() override;
  uint32_t GetFormatVersion() override;
  uint64_t GetTotalBytes() override;
  uint64_t GetTotalBlocks() override;
  uint32_t Verify() override;
  uint64_t GetFolderCount() override;
  uint64_t GetFileCount() override;
  TorrentIndexEntry* GetEntry(uint64_t number) override;
  TorrentIndexBlock* GetBlock(TorrentIndexEntry* entry, uint64_t number,
                              uint64_t* reserved) override;
  TorrentIndexEntry* FindEntry(const char16_t* path) override;
  void GetFolders(const char16_t** folders) override;
  const char16_t* GetFolder(uint64_t number) override;
  uint64_t GetInlineBlockCount() override;
  uint64_t GetFileBytes() override;
  void SetGameId(uint64_t game_id) override;
  void PrepareSave() override;

  // The block section in place (zq_get_block_table): 0 and `table` filled when it is sound.
  uint32_t BlockTable(ZqBlockTable& table);

  // The bytes of the index in the current version, after its full check; refuses (with
  // the check's code) an index that fails it.
  uint32_t Serialize(std::vector<uint8_t>& out);
  // Serialize, then written to `host_path` atomically; flushed unless `flush` is false
  // (WriteFileAtomically).
  uint32_t SaveTo(const std::string& host_path, bool flush = true);

  const Header& header() const { return header_; }
  const Meta& meta() const { return meta_; }

 private:
  friend class EntryObject;
  friend class BlockObject;

  // The block section, read and checked once. 0 when it is sound.
  uint32_t EnsureBlocks();
  void LoadBlocks();
  // The block objects, made on the first GetBlock: a caller that reads the table in
  // place never pays their 8 bytes per block.
  void EnsureChunks();
  bool BlocksOk() { return EnsureBlocks() == code::kOk; }
  BlockView Block(uint64_t number) const { return ReadBlock(header_, blocks_.data(), number); }
  // The size a block must have by the file table (used when the block table is unusable).
  uint32_t ExpectedBlockSize(uint64_t number) const;
  TorrentIndexBlock* BlockAt(uint64_t number);

  // Constant after LoadMeta (except the game id, which SetGameId changes).
  std::unique_ptr<ByteSource> source_;
  Header header_;
  std::vector<uint8_t> meta_raw_;
  Meta meta_;
  std::vector<EntryObject> entries_;

  // Written once under once_mutex_, then published by blocks_ready_ (release/acquire).
  std::mutex once_mutex_;
  std::atomic<bool> blocks_ready_{false};
  uint32_t blocks_error_ = code::kOk;
  LargeBuffer blocks_;   // the block section; released when blocks_error_ is not 0

  // Written once under once_mutex_, then published by chunks_ready_ (release/acquire).
  std::atomic<bool> chunks_ready_{false};
  LargeBuffer chunks_;   // the block objects
  uint64_t chunk_count_ = 0;

  // The full check (block section and stamp): written once under once_mutex_, then
  // published by check_ready_.
  std::atomic<bool> check_ready_{false};
  uint32_t check_error_ = code::kOk;
};

// Opens an index from `source`: header and meta section checked, block section deferred.
uint32_t OpenIndex(std::unique_ptr<ByteSource> source, IndexObject** out);
// Opens the index file at host path `host` the same way; a path that is not a regular
// file is refused (access denied).
uint32_t OpenIndexFile(const std::string& host, IndexObject** out);

}  // namespace zarquin

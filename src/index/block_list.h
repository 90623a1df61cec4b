// The block list of a game's index: every block's size and digest, and what the comparison
// marks on it for the copy (changed, the run it heads).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <span>
#include <vector>

// Blocks in one read or write: 512 KiB.
inline constexpr uint8_t kMaxRunBlocks = 16;

// The values of one block, as BlockList::Info gives them.
struct BlockInfo {
  uint64_t number = 0;       // block number within its file
  uint64_t offset = 0;       // byte position in its file
  uint32_t size = 0;
  uint32_t run_length = 0;   // bytes of the run that starts here (grown by MergeBlockRuns)
  uint8_t run_blocks = 1;    // blocks of that run, at most kMaxRunBlocks
  bool changed = false;
  bool inline_data = false;  // no digest in the index: the data comes from the index
  std::array<uint8_t, 16> digest{};  // MD5; all zero when the index gives none
};

// The blocks of a game's files in file-table order: a file's blocks are
// [first_block, first_block + block_count) (TorrentFile::FileInfo). Sizes and digests are
// read in place in the index library's block table (zq_get_block_table), which stays valid
// while the TorrentFile that filled the list is open; the list itself adds one byte per block
// (changed, run length), so a game of millions of blocks costs megabytes here. A block's
// number and offset within its file follow from its position. One thread writes (the
// comparison); the copy stages only read.
class BlockList {
 public:
  size_t size() const { return state_.size(); }
  bool empty() const { return state_.empty(); }
  void clear();

  uint32_t Size(uint64_t i) const { return Word(i) & kSizeMask; }
  // No digest in the index: the data comes from the index.
  bool Inline(uint64_t i) const { return (Word(i) & kInlineFlag) != 0; }
  // The MD5 digest the block's bytes must have; for an inline block that of its data in
  // the index (all zero when the index holds none), worked out when asked: a plan compares
  // inline blocks by their data and never needs it.
  std::array<uint8_t, 16> Digest(uint64_t i) const;
  // Same size and digest as block `j` of `other` (two inline blocks of tables: the same
  // data).
  bool SameBlock(uint64_t i, const BlockList& other, uint64_t j) const;
  // Blocks [i, i + n) the same as [j, j + n) of `other` by their records alone: none inline
  // and every record equal. False says only that they must be compared one by one.
  bool SameRecords(uint64_t i, const BlockList& other, uint64_t j, uint64_t n) const;
  bool Changed(uint64_t i) const { return (state_[i] & kChanged) != 0; }
  void SetChanged(uint64_t i) { state_[i] |= kChanged; }
  // Blocks of the run that starts at block i: 1 where no longer run starts.
  unsigned RunBlocks(uint64_t i) const { return (state_[i] & kRunMask) + 1u; }
  void SetRunBlocks(uint64_t i, unsigned blocks);
  // Bytes of that run.
  uint32_t RunLength(uint64_t i) const;
  // Copies an inline block's data from the table into `out` (one block: zarquin::kBlockSize
  // bytes); false when
  // the list reads no table (the caller asks the library block by block).
  bool CopyInlineData(uint64_t i, void* out, uint32_t& length) const;

  // A copy of block i's values; `at` checks the position (std::out_of_range).
  BlockInfo Info(uint64_t i) const;
  struct View {
    BlockInfo info;
    const BlockInfo* operator->() const { return &info; }
  };
  View operator[](uint64_t i) const { return View{Info(i)}; }
  View at(uint64_t i) const;

  // Filling: the library's table in place (`records` of `count` 20-byte records, then
  // the inline data), or records of its own appended one by one.
  void UseTable(const uint8_t* records, uint64_t count, const uint8_t* inline_data,
                uint64_t inline_bytes);
  void Append(uint32_t size, const std::array<uint8_t, 16>& digest, bool inline_data);
  // Every file's first block, in file-table order (for Info's number and offset).
  void SetFileStarts(std::vector<uint64_t> starts) { file_starts_ = std::move(starts); }

 private:
  static constexpr size_t kRecordSize = 20;
  static constexpr uint32_t kSizeMask = 0x1FFFF;
  static constexpr uint32_t kInlineFlag = 0x80000000u;
  static constexpr uint8_t kChanged = 0x80;
  static constexpr uint8_t kRunMask = 0x0F;  // run blocks less one
  const uint8_t* Record(uint64_t i) const {
    return (owned_.empty() ? records_ : owned_.data()) + i * kRecordSize;
  }
  uint32_t Word(uint64_t i) const;
  // An inline block's data in the table; empty where the list reads no table or the record
  // points outside the inline data.
  std::span<const uint8_t> InlineBytes(uint64_t i) const;

  const uint8_t* records_ = nullptr;  // the library's table, or null
  const uint8_t* inline_data_ = nullptr;
  uint64_t inline_bytes_ = 0;
  std::vector<uint8_t> owned_;        // records of its own, in the table's layout
  std::vector<uint8_t> state_;        // per block: kChanged | run blocks less one
  // Digests of the inline blocks appended (a list of its own), by position, ascending.
  std::vector<std::pair<uint64_t, std::array<uint8_t, 16>>> inline_digests_;
  std::vector<uint64_t> file_starts_;
};

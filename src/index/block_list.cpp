/*
 * Stores a game's blocks as 20-byte records: a word with the size in its low 17 bits and the
 * inline flag on top, then 16 bytes for the digest or, in a table, an inline block's data offset.
 * The records are either borrowed through UseTable or owned through Append, and an empty owned_
 * tells the two apart. state_ holds one byte per block and defines the list's size. Filling comes
 * first, then the changed and run marks, then the copy's reads.
 */
#include "index/block_list.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/md5.h"
#include "zarquin/zarquin.h"

void BlockList::clear() {
  records_ = inline_data_ = nullptr;
  inline_bytes_ = 0;
  // Given back, not kept: a list of millions of blocks is not held past its game.
  std::vector<uint8_t>().swap(owned_);
  std::vector<uint8_t>().swap(state_);
  inline_digests_.clear();
  inline_digests_.shrink_to_fit();
  file_starts_.clear();
  file_starts_.shrink_to_fit();
}

uint32_t BlockList::Word(uint64_t i) const {
  uint32_t word;
  std::memcpy(&word, Record(i), sizeof word);  // little-endian, as the table stores it
  return word;
}

// An inline block of an owned list has its digest looked up, while one of a table has its data
// hashed on every call.
std::array<uint8_t, 16> BlockList::Digest(uint64_t i) const {
  std::array<uint8_t, 16> digest{};
  if (!Inline(i)) {
    std::memcpy(digest.data(), Record(i) + 4, digest.size());
  } else if (!owned_.empty()) {
    // The binary search works because Append adds positions in ascending order.
    auto it = std::lower_bound(inline_digests_.begin(), inline_digests_.end(), i,
                               [](const auto& entry, uint64_t n) { return entry.first < n; });
    if (it != inline_digests_.end() && it->first == i) digest = it->second;
  } else if (std::span<const uint8_t> data = InlineBytes(i); !data.empty()) {
    Md5Buffer(data.data(), static_cast<uint32_t>(data.size()), digest.data());
  }
  return digest;
}

std::span<const uint8_t> BlockList::InlineBytes(uint64_t i) const {
  if (!owned_.empty() || records_ == nullptr) return {};
  uint64_t offset;
  std::memcpy(&offset, Record(i) + 4, sizeof offset);
  const uint32_t size = Size(i);
  // The offset is tested first so that the subtraction cannot wrap, as offset + size could. With
  // 100 inline bytes, offset 90 and size 20, 20 exceeds the 10 left and the record is refused.
  if (offset > inline_bytes_ || size > inline_bytes_ - offset || size > zarquin::kBlockSize)
    return {};
  return {inline_data_ + offset, size};
}

bool BlockList::SameBlock(uint64_t i, const BlockList& other, uint64_t j) const {
  // Two blocks with digests: the records are equal exactly when size and digest are.
  if (!Inline(i) && !other.Inline(j)) return std::memcmp(Record(i), other.Record(j), kRecordSize) == 0;
  if (Size(i) != other.Size(j)) return false;
  // Two inline blocks of tables: their data, with no digest to work out (equal data has
  // equal digests; data that cannot be read compares as the empty digest did).
  if (Inline(i) && other.Inline(j) && owned_.empty() && other.owned_.empty()) {
    std::span<const uint8_t> mine = InlineBytes(i), theirs = other.InlineBytes(j);
    if (mine.empty() || theirs.empty()) return mine.empty() && theirs.empty();
    return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
  }
  // Reached when just one block is inline, or both are and at least one list owns its records.
  return Digest(i) == other.Digest(j);
}

bool BlockList::SameRecords(uint64_t i, const BlockList& other, uint64_t j, uint64_t n) const {
  // Returns before Record is used, since an empty list may have no records at all.
  if (n == 0) return true;
  if (std::memcmp(Record(i), other.Record(j), n * kRecordSize) != 0) return false;
  // Equal inline records prove nothing, because the same offset may lead to different data in two
  // tables. Checking this side is enough: the flags of the other were just found equal.
  for (uint64_t k = i; k < i + n; ++k)
    if (Inline(k)) return false;
  return true;
}

void BlockList::SetRunBlocks(uint64_t i, unsigned blocks) {
  if (blocks < 1 || blocks > kMaxRunBlocks) throw std::out_of_range("run of blocks");
  // Stored less one so that 16 blocks fit in four bits; the changed mark survives: 0x80 with a run
  // of 16 becomes 0x8F.
  state_[i] = static_cast<uint8_t>((state_[i] & ~kRunMask) | (blocks - 1));
}

// The whole run must lie within the list, as no position is checked here.
uint32_t BlockList::RunLength(uint64_t i) const {
  uint32_t length = 0;
  for (unsigned k = 0, n = RunBlocks(i); k < n; ++k) length += Size(i + k);
  return length;
}

bool BlockList::CopyInlineData(uint64_t i, void* out, uint32_t& length) const {
  if (!owned_.empty() || records_ == nullptr) return false;
  std::span<const uint8_t> data = InlineBytes(i);
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  // A record that points outside the inline data gives length 0 and still returns true; false
  // means only that there is no table to read.
  length = static_cast<uint32_t>(data.size());
  return true;
}

BlockInfo BlockList::Info(uint64_t i) const {
  BlockInfo info;
  // The file that holds block i: the last whose first block is not after it.
  auto it = std::upper_bound(file_starts_.begin(), file_starts_.end(), i);
  // With file starts 0, 3, 3, 5, block 3 belongs to the second file starting at 3, as the empty
  // one before it is passed over, and gets number 0. Without file starts the position itself is
  // the number.
  info.number = it == file_starts_.begin() ? i : i - *(it - 1);
  info.offset = info.number * zarquin::kBlockSize;
  info.size = Size(i);
  info.run_blocks = static_cast<uint8_t>(RunBlocks(i));
  info.run_length = RunLength(i);
  info.changed = Changed(i);
  info.inline_data = Inline(i);
  info.digest = Digest(i);
  return info;
}

BlockList::View BlockList::at(uint64_t i) const {
  if (i >= size()) throw std::out_of_range("block position");
  return (*this)[i];
}

void BlockList::UseTable(const uint8_t* records, uint64_t count, const uint8_t* inline_data,
                         uint64_t inline_bytes) {
  // Drops the file starts as well, so SetFileStarts has to come after this call.
  clear();
  records_ = records;
  inline_data_ = inline_data;
  inline_bytes_ = inline_bytes;
  // Zero means unchanged and heading a run of one block.
  state_.assign(count, 0);
}

void BlockList::Append(uint32_t size, const std::array<uint8_t, 16>& digest,
                                    bool inline_data) {
  // Blocks without owned records mean a table is in use; clear() must come first.
  if (owned_.empty() && !state_.empty()) throw std::logic_error("appending to a table");
  uint32_t word = (size & kSizeMask) | (inline_data ? kInlineFlag : 0u);
  size_t at = owned_.size();
  owned_.resize(at + kRecordSize, 0);
  std::memcpy(owned_.data() + at, &word, sizeof word);
  if (inline_data)
    inline_digests_.emplace_back(state_.size(), digest);
  else
    std::memcpy(owned_.data() + at + 4, digest.data(), 16);
  // Added last, because the inline digest above is filed under state_.size(), the new block's
  // position.
  state_.push_back(0);
}

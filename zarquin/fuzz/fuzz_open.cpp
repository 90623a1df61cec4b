// libFuzzer target: opening an index from arbitrary bytes, then every slot of the index,
// its entries and blocks, the full check and a round trip of what passes it.
//
// Each input runs twice: as it is (the checksums refuse almost everything), and with its
// checksums recomputed (so that the rules behind them are reached). Properties checked:
// no crash, hang, leak or huge allocation (the sanitizers and libFuzzer's limits); a block
// never has both a digest and data, and in an index that passes its full check it has one
// of them (data of the block's size); an index
// that passes re-encodes to bytes that open and pass again with the same stamp.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "format.h"
#include "index_object.h"

namespace {

using namespace zarquin;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

size_t Length(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

void Exercise(std::vector<uint8_t> bytes, bool round_trip) {
  IndexObject* raw = nullptr;
  if (OpenIndex(MemorySource(std::move(bytes)), &raw) != code::kOk) {
    Require(raw == nullptr);
    return;
  }
  std::unique_ptr<IndexObject> index(raw);
  uint8_t stamp[16];
  index->GetStamp(stamp);
  (void)index->GetGameId();
  (void)index->GetFormatVersion();
  (void)index->GetTotalBytes();
  (void)index->GetFileBytes();
  std::vector<const char16_t*> folders(index->GetFolderCount(), nullptr);
  index->GetFolders(folders.data());
  for (size_t i = 0; i < folders.size(); ++i) {
    Require(folders[i] == index->GetFolder(i));
    Require(Length(folders[i]) <= kMaxPathUnits);
  }
  uint32_t verified = index->Verify();
  static std::vector<uint8_t> data(kBlockBytes);
  char16_t buffer[kMaxPath] = {};
  uint64_t blocks = 0;
  for (uint64_t f = 0; f < index->GetFileCount(); ++f) {
    TorrentIndexEntry* e = index->GetEntry(f);
    Require(e != nullptr);
    Require(Length(e->GetPath(buffer)) <= kMaxPathUnits);
    (void)Length(e->GetName());
    (void)e->GetAttributes();
    (void)e->GetWriteTime();
    (void)e->GetInlineBlockCount();
    uint64_t size = e->GetSize(), offset = 0;
    for (uint64_t i = 0; i < e->GetBlockCount(); ++i, ++blocks) {
      uint64_t reserved = 0;
      TorrentIndexBlock* b = index->GetBlock(e, i, &reserved);
      Require(b != nullptr);
      uint32_t block_size = b->GetSize();
      Require(block_size >= 1 && block_size <= kBlockBytes);
      uint8_t digest[16];
      bool has_digest = b->GetDigest(digest);
      uint32_t n = b->GetData(data.data());
      // Never both; data only of the block's size; and a checked block always has one.
      Require(!(has_digest && n != 0));
      Require(n == 0 || n == block_size);
      if (verified == code::kOk) Require(has_digest || n == block_size);
      offset += block_size;
    }
    Require(offset == size || verified != code::kOk || (e->GetAttributes() & 0x10));
    uint64_t reserved = 0;
    Require(index->GetBlock(e, e->GetBlockCount(), &reserved) == nullptr);
    (void)index->FindEntry(e->GetPath(buffer));
  }
  Require(blocks == index->GetTotalBlocks());
  Require(index->GetEntry(index->GetFileCount()) == nullptr);
  Require(index->GetBlock(nullptr, 0, nullptr) == nullptr);

  if (!round_trip || verified != code::kOk) return;
  std::vector<uint8_t> again;
  Require(index->Serialize(again) == code::kOk);
  IndexObject* reopened = nullptr;
  Require(OpenIndex(MemorySource(std::move(again)), &reopened) == code::kOk);
  std::unique_ptr<IndexObject> second(reopened);
  Require(second->Verify() == code::kOk);
  uint8_t stamp2[16];
  second->GetStamp(stamp2);
  Require(std::memcmp(stamp, stamp2, 16) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  Exercise(bytes, true);
  if (size >= kHeaderSize) {
    RefreshChecksums(bytes);
    Exercise(std::move(bytes), true);
  }
  return 0;
}

// An index object built in memory, for the edge cases that the library itself never
// writes (blocks without data, hostile paths). Attach it to a TorrentFile's `index` and
// detach it before the TorrentFile ends.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "index/torrent_file.h"
#include "zarquin/zarquin.h"

namespace testing_support {

class FakeBlock : public zarquin::TorrentIndexBlock {
 public:
  uint32_t size = 0;
  std::string data;                 // inline data (used when has_digest is false)
  bool has_digest = false;
  uint8_t digest[16] = {};

  uint32_t GetSize() override { return size; }
  uint32_t GetData(void* buffer) override {
    std::memcpy(buffer, data.data(), data.size());
    return static_cast<uint32_t>(data.size());
  }
  bool GetDigest(uint8_t* out) override {
    if (has_digest) std::memcpy(out, digest, 16);
    return has_digest;
  }
};

class FakeEntry : public zarquin::TorrentIndexEntry {
 public:
  std::u16string path, name;
  uint32_t attributes = 0x20, write_time = 0;
  uint64_t size = 0;
  std::vector<FakeBlock> blocks;

  uint32_t GetAttributes() override { return attributes; }
  uint64_t GetNumber() override { return 0; }
  uint32_t GetWriteTime() override { return write_time; }
  const char16_t* GetPath(char16_t*) override { return path.c_str(); }
  uint64_t GetInlineBlockCount() override { return 0; }
  const char16_t* GetName() override { return name.c_str(); }
  uint64_t GetSize() override { return size; }
  uint64_t GetBlockCount() override { return blocks.size(); }
};

class FakeIndex : public zarquin::TorrentIndex {
 public:
  uint64_t game_id = 1;
  std::vector<FakeEntry> entries;
  std::vector<std::u16string> folders;

  void GetStamp(uint8_t* stamp) override { std::memset(stamp, 7, 16); }
  uint64_t GetGameId() override { return game_id; }
  uint32_t GetFormatVersion() override { return 1; }
  uint64_t GetTotalBytes() override { return 0; }
  uint64_t GetTotalBlocks() override { return 0; }
  uint32_t Verify() override { return 0; }
  uint64_t GetFolderCount() override { return folders.size(); }
  uint64_t GetFileCount() override { return entries.size(); }
  zarquin::TorrentIndexEntry* GetEntry(uint64_t n) override {
    return n < entries.size() ? &entries[n] : nullptr;
  }
  zarquin::TorrentIndexBlock* GetBlock(zarquin::TorrentIndexEntry* e, uint64_t n,
                                       uint64_t*) override {
    auto* fe = static_cast<FakeEntry*>(e);
    return n < fe->blocks.size() ? &fe->blocks[n] : nullptr;
  }
  zarquin::TorrentIndexEntry* FindEntry(const char16_t*) override { return nullptr; }
  void GetFolders(const char16_t** out) override {
    for (size_t i = 0; i < folders.size(); ++i) out[i] = folders[i].c_str();
  }
  const char16_t* GetFolder(uint64_t) override { return nullptr; }
  uint64_t GetInlineBlockCount() override { return 0; }
  uint64_t GetFileBytes() override { return 0; }
  void SetGameId(uint64_t id) override { game_id = id; }
  void PrepareSave() override {}
};

// Attaches a fake index to a TorrentFile for one scope and detaches it at the end, so
// that the TorrentFile never hands it to the library.
struct Attached {
  Attached(TorrentFile& t, FakeIndex& fake) : file(t) { file.AttachIndex(&fake); }
  ~Attached() { file.AttachIndex(nullptr); }
  TorrentFile& file;
};

}  // namespace testing_support

// The contract between the index library (zarquin64.so) and its callers.
//
// The library hands out objects that implement the three abstract classes below. Callers
// reach them only through these virtual functions, whose order is the binary contract:
// every function keeps its slot in the virtual table, including those the engine never
// calls. No class has a virtual destructor (that would take slots); objects are destroyed
// by the library that made them (zq_close_torrent).
//
// Paths: every path handed to an entry point is a host path (a POSIX path) in UTF-16.
// Bytes of a host name that are not valid UTF-8 travel as the lone surrogates
// U+DC80..U+DCFF (see zarquin/host_text.h), so every name on disk round-trips.
// Paths inside an index are relative to the game folder, use '\' as separator and never
// contain "..", an empty element, a drive, a colon or a NUL.
//
// Results are Windows error codes: 0 for success. No C++ exception leaves the library.
#pragma once

#include <cstdint>

namespace zarquin {

inline constexpr uint32_t kBlockSize = 32768;
inline constexpr uint32_t kMaxPath = 260;  // UTF-16 units, terminator included

// One block of one file entry. Valid while its index is open.
class TorrentIndexBlock {
 public:
  // Slot 0: size in bytes: 32768 for every block of a file but its last (1..32768).
  virtual uint32_t GetSize() = 0;
  // Slot 1: copies the block's inline data into `buffer` (32768 bytes, zero-filled by the
  // caller) and returns the number of bytes written; 0 when the index holds no data.
  virtual uint32_t GetData(void* buffer) = 0;
  // Slot 2: writes the block's MD5 digest to `digest` (16 bytes) and returns true when the
  // index holds one; returns false otherwise. A block whose record fails its check returns
  // false here and 0 from GetData, so that no caller can take it for valid data.
  virtual bool GetDigest(uint8_t* digest) = 0;

 protected:
  ~TorrentIndexBlock() = default;
};

// One file (or folder) entry of an index. Valid while its index is open.
class TorrentIndexEntry {
 public:
  // Slot 0: Windows attribute bits (0x10 marks a directory entry).
  virtual uint32_t GetAttributes() = 0;
  // Slot 1 (not called by the engine): the index of this entry, from 0.
  virtual uint64_t GetNumber() = 0;
  // Slot 2: last-write time in seconds since 1970-01-01 00:00 UTC.
  virtual uint32_t GetWriteTime() = 0;
  // Slot 3: the entry's path relative to the game folder. `buffer` holds kMaxPath units
  // the call may write into; the result points into it or elsewhere, NUL-terminated.
  virtual const char16_t* GetPath(char16_t* buffer) = 0;
  // Slot 4 (not called by the engine): number of blocks that carry inline data.
  virtual uint64_t GetInlineBlockCount() = 0;
  // Slot 5: the text that messages show for the file.
  virtual const char16_t* GetName() = 0;
  // Slot 6: size in bytes.
  virtual uint64_t GetSize() = 0;
  // Slot 7: number of blocks: ceil(size / 32768).
  virtual uint64_t GetBlockCount() = 0;

 protected:
  ~TorrentIndexEntry() = default;
};

// An opened index. Obtained from zq_open_torrent, given back with zq_close_torrent.
// One thread at a time.
class TorrentIndex {
 public:
  // Slot 0: writes the 16-byte stamp (derived from the content) to `stamp`.
  virtual void GetStamp(uint8_t* stamp) = 0;
  // Slot 1: game identifier; 0 means the index names no game.
  virtual uint64_t GetGameId() = 0;
  // Slot 2 (not called by the engine): format version of the file it was read from.
  virtual uint32_t GetFormatVersion() = 0;
  // Slot 3 (not called by the engine): sum of all file sizes.
  virtual uint64_t GetTotalBytes() = 0;
  // Slot 4 (not called by the engine): number of blocks of all files.
  virtual uint64_t GetTotalBlocks() = 0;
  // Slot 5 (not called by the engine): checks the whole index, the block table included;
  // 0 when everything is sound, else the error code that opening a damaged file gives.
  virtual uint32_t Verify() = 0;
  // Slot 6: number of folder entries.
  virtual uint64_t GetFolderCount() = 0;
  // Slot 7: number of file entries.
  virtual uint64_t GetFileCount() = 0;
  // Slot 8: entry `number` (from 0); null when out of range.
  virtual TorrentIndexEntry* GetEntry(uint64_t number) = 0;
  // Slot 9: block `number` of `entry`; `reserved` points to a 64-bit 0 the library may
  // ignore. Null when out of range or when `entry` is not of this index.
  virtual TorrentIndexBlock* GetBlock(TorrentIndexEntry* entry, uint64_t number,
                                      uint64_t* reserved) = 0;
  // Slot 10 (not called by the engine): the entry whose path equals `path` (matching '/'
  // as '\' and ASCII letters case-insensitively), or null.
  virtual TorrentIndexEntry* FindEntry(const char16_t* path) = 0;
  // Slot 11: fills `folders` (GetFolderCount() pointers, all null) with pointers to the
  // NUL-terminated relative folder paths, valid while the index is open.
  virtual void GetFolders(const char16_t** folders) = 0;
  // Slot 12 (not called by the engine): the folder entry `number`, or null.
  virtual const char16_t* GetFolder(uint64_t number) = 0;
  // Slot 13 (not called by the engine): number of blocks held inline.
  virtual uint64_t GetInlineBlockCount() = 0;
  // Slot 14 (not called by the engine): size in bytes of the file the index was read from.
  virtual uint64_t GetFileBytes() = 0;
  // Slot 15 (not called by the engine): sets the game identifier (used before a save).
  virtual void SetGameId(uint64_t game_id) = 0;
  // Slot 16: called right before zq_save_torrent; completes every check that opening
  // deferred, so that the save can refuse an index that fails it.
  virtual void PrepareSave() = 0;

 protected:
  ~TorrentIndex() = default;
};

}  // namespace zarquin

extern "C" {

// Called for every file or folder zq_DeleteObsoleteFiles is about to remove; a non-zero
// result leaves that path in place.
typedef uint32_t (*ZqDeleteCallback)(const char16_t* host_path);

// Called with `context` for every path zq_DeleteObsoleteFiles is about to remove
// (`error` 0; a non-zero result leaves the path in place) and for every path it could
// not remove (`error` the Windows code; the result is ignored). Paths are host paths.
typedef uint32_t (*ZqDeleteReport)(void* context, const char16_t* host_path, uint32_t error);

// zq_DeleteObsoleteFiles' flags.
enum : uint32_t {
  // Names match ignoring case (zarquin/name_rule.h): for a case-insensitive file system.
  ZQ_DELETE_IGNORE_CASE = 1u,
};

// A folder below the game folder whose names follow a rule of their own (it lies on
// another file system): its path relative to the game folder, and its rule.
struct ZqNameFolder {
  const char16_t* path;         // '\' or '/' separated
  uint32_t flags;               // ZQ_DELETE_IGNORE_CASE, or 0 for names matched exactly
  uint32_t reserved;
};

// The options record of zq_DeleteObsoleteFiles: 64 bytes. A caller that zeroes it gets the
// first behaviour: the folder's own .fpt, names matched exactly, no report.
struct ZqDeleteOptions {
  uint32_t flags;               // ZQ_DELETE_* bits: the game folder's name rule
  uint32_t reserved0;
  const char16_t* index_path;   // null: the folder's own .fpt; else this index file
  void* context;                // handed to `report`
  ZqDeleteReport report;        // may be null
  // Folders whose names follow another rule than the game folder's (null when none);
  // parents before the folders below them.
  const ZqNameFolder* name_folders;
  uint64_t name_folder_count;
  // An index opened by this library (zq_open_torrent) to delete against instead of
  // opening `index_path` or the folder's .fpt: the caller holds it open meanwhile.
  zarquin::TorrentIndex* index;
  ZqDeleteCallback callback;    // may be null
};
static_assert(sizeof(ZqDeleteOptions) == 64, "the options record is 64 bytes");

// Progress of zq_create_torrent_ex: bytes hashed so far and in all. A non-zero result
// stops the creation, which then returns 1223 (cancelled).
typedef uint32_t (*ZqProgressCallback)(void* context, uint64_t done_bytes,
                                       uint64_t total_bytes);

// Options of zq_create_torrent_ex. A caller built against an older header passes a
// smaller struct_size; fields past it are not read.
struct ZqCreateOptions {
  uint32_t struct_size;         // sizeof(ZqCreateOptions)
  uint32_t inline_limit;        // files up to this many bytes (at most 32768) keep their
                                // data inline; ~0u = the default, 4096
  ZqProgressCallback progress;  // may be null; called on the calling thread
  void* context;                // handed to `progress`
  // Optional: on failure, the host path of the file or folder at fault (when there is
  // one) is written here, NUL-terminated and cut to error_path_units - 1 units.
  char16_t* error_path;
  uint32_t error_path_units;
  // Threads that hash blocks (a reader thread comes on top): 0 = one per core, at most 4.
  uint32_t hash_threads;
};

// Opens the index file at `path`. `*index` must be null; it holds the index on success
// and stays null on failure.
uint32_t zq_open_torrent(const char16_t* path, zarquin::TorrentIndex** index);
// Frees an index returned by zq_open_torrent. Null is accepted.
uint32_t zq_close_torrent(zarquin::TorrentIndex* index);
// Writes `index` to `path` (through a temporary file in the same folder, flushed and
// renamed into place). Refuses an index that fails its full check.
uint32_t zq_save_torrent(const char16_t* path, zarquin::TorrentIndex* index);

// zq_save_torrent_ex's flags.
enum : uint32_t {
  // The caller flushes the file system after the save: the temporary file is renamed into
  // place without a flush of its own or of its folder. A crash before the caller's flush
  // may leave `path` empty or cut short; opening refuses such a file.
  ZQ_SAVE_NO_FLUSH = 1u,
};
// Options of zq_save_torrent_ex. A caller built against an older header passes a smaller
// struct_size; fields past it are not read.
struct ZqSaveOptions {
  uint32_t struct_size;  // sizeof(ZqSaveOptions)
  uint32_t flags;        // ZQ_SAVE_* bits
};
// zq_save_torrent with options; null options save as zq_save_torrent does.
uint32_t zq_save_torrent_ex(const char16_t* path, zarquin::TorrentIndex* index,
                            const ZqSaveOptions* options);
// Builds the index of game folder `folder` with `game_id` and writes its .tor and .fpt.
uint32_t zq_create_torrent(const char16_t* folder, uint64_t game_id);
uint32_t zq_create_torrent_ex(const char16_t* folder, uint64_t game_id,
                              const ZqCreateOptions* options);
// Deletes the files and folders of game folder `folder` that its .fpt does not list.
uint32_t zq_DeleteObsoleteFiles(const char16_t* folder, ZqDeleteOptions* options);
// Reads the index at `source`, checks it completely and writes it to `target` in the
// current format version (see FORMAT.md).
uint32_t zq_decompress_torrent(const char16_t* source, const char16_t* target);

// The block section of an opened index, in the library's own memory: a caller that walks
// millions of blocks reads their sizes and digests in place instead of asking block by
// block, and no block objects are made for it.
struct ZqBlockTable {
  // block_count records of 20 bytes, files' blocks back to back in file-table order:
  // u32 (bits 0 to 16 the size, bit 31 the inline flag), then the MD5 digest or, for an
  // inline block, the u64 offset of its data in `inline_data` and 8 zero bytes.
  const uint8_t* records;
  uint64_t block_count;
  const uint8_t* inline_data;  // the inline blocks' bytes
  uint64_t inline_bytes;
};
// Fills `table` with the block section of `index` (an index of zq_open_torrent), reading
// and checking it on first use as GetBlock does; valid while the index is open, read only.
// 0 when the section is sound; otherwise its code, with `table` zeroed (GetBlock then
// answers every block with no digest and no data).
uint32_t zq_get_block_table(zarquin::TorrentIndex* index, ZqBlockTable* table);

}  // extern "C"

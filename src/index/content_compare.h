// Comparison of a source index with the files of a target folder by their contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "index/torrent_file.h"
#include "platform/file_handle.h"

// Reads a file on disk block by block and checks each block against its digest in the
// index: the one reading of a file's contents for the sync's comparison and for
// `plexor-cli index verify`.
class FileBlockCheck {
 public:
  // Opens the regular file at `path` for reading without following a link. 0 or the code
  // of the failure.
  WinError Open(const std::u16string& path);
  // Reads block `i` of `file` (its size from `blocks`) and sets `same` when the bytes on
  // disk have the block's digest (a block beyond the end of the file is not the same).
  // 0, or the code of a failed read.
  WinError Check(const TorrentFile::FileInfo& file, const TorrentFile::BlockList& blocks,
                 uint64_t i, bool& same);

 private:
  FileHandle handle_;
  std::vector<std::byte> buffer_;  // one block
};

// Marks what must be copied to `target` by reading its files: a block whose MD5 digest
// differs from the source's is changed, a file whose size differs (or that is not a
// regular file there, as InspectTarget found) is changed whole, and a file whose time or
// attributes differ is changed without blocks. Used after an interrupted sync and for
// verify-and-repair, when neither the target's index nor the size-and-time rule can be
// trusted. With ContentsCheck::kCount nothing is read (see CompareContents). Raises
// TaskStop (through `source`'s stop event) on a stop request.
bool CompareWithFolderContents(TorrentFile& source, const std::u16string& target,
                               TorrentFile::FileList& files, TorrentFile::BlockList& blocks,
                               uint64_t& bytes_to_copy,
                               ContentsCheck how = ContentsCheck::kRead);

// Lets the contents decide for each of `chosen` (files of `target`, as InspectTarget found
// them): first tells `source` the bytes it will read (ExpectContents: the blocks not yet
// marked of each file that is a regular file of the source's size there; any other is
// written whole without a read), then reads them file by file (CompareFileContents), or
// with ContentsCheck::kCount marks them whole instead.
void CompareContents(TorrentFile& source, const std::u16string& target,
                     const std::vector<TorrentFile::FileInfo*>& chosen,
                     TorrentFile::BlockList& blocks, uint64_t& bytes_to_copy, ContentsCheck how);

// Reads one file at `path` (a regular file, opened without following a link) and marks
// what differs, as above; every block read is counted with `source`'s Advance.
void CompareFileContents(TorrentFile& source, const std::u16string& path,
                         TorrentFile::FileInfo& file, TorrentFile::BlockList& blocks,
                         uint64_t& bytes_to_copy);

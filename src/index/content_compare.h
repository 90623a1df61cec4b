// Comparison of a source index with the files of a target folder by their contents, each
// file read by the per-file check (index/file_check.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/block_list.h"
#include "index/torrent_file.h"

// What a comparison does with a file whose contents decide what to copy.
enum class ContentsCheck {
  // Reads the file and marks the blocks whose digests differ.
  kRead,
  // Reads nothing (a plan of a whole run, which must be quick): counts the bytes reading
  // would take (TorrentFile::ExpectContents) and marks every block of the file, the most
  // that reading could find.
  kCount,
};

// Marks what must be copied to `target` by reading its files: a block whose MD5 digest
// differs from the source's is changed, a file whose size differs (or that is not a
// regular file there, as InspectTarget found) is changed whole, and a file whose time or
// attributes differ is changed without blocks. Used after an interrupted sync and for
// verify-and-repair, when neither the target's index nor the size-and-time rule can be
// trusted. With ContentsCheck::kCount nothing is read (see CompareContents). Raises
// TaskStop (through `source`'s stop token) on a stop request.
bool CompareWithFolderContents(TorrentFile& source, const std::u16string& target,
                               TorrentFile::FileList& files, BlockList& blocks,
                               uint64_t& bytes_to_copy,
                               ContentsCheck how = ContentsCheck::kRead);

// Lets the contents decide for each of `chosen` (files of `target`, as InspectTarget found
// them): first tells `source` the bytes it will read (ExpectContents: the blocks not yet
// marked of each file that is a regular file of the source's size there; any other is
// written whole without a read), then reads them file by file (CompareFileContents), or
// with ContentsCheck::kCount marks them whole instead.
void CompareContents(TorrentFile& source, const std::u16string& target,
                     const std::vector<TorrentFile::FileInfo*>& chosen,
                     BlockList& blocks, uint64_t& bytes_to_copy, ContentsCheck how);

// Reads one file at `path` (a regular file, opened without following a link) and marks
// what differs, as above; every block read is counted with `source`'s Advance.
void CompareFileContents(TorrentFile& source, const std::u16string& path,
                         TorrentFile::FileInfo& file, BlockList& blocks,
                         uint64_t& bytes_to_copy);

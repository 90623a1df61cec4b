// Deciding which files and blocks of a game must be copied: the target looked at once per
// file, then compared with the source's index by the target's own index, by the sizes and
// times of its files, or by their contents (index/content_compare.h); entries that must be
// replaced settled; changed blocks joined into runs for the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/block_list.h"
#include "index/content_compare.h"
#include "index/torrent_file.h"
#include "zarquin/name_rules.h"

// Two paths (folders or files) of `paths` that name one file by `names`, or false.
bool FindNameClash(const std::vector<std::u16string>& paths, const zarquin::NameRules& names,
                   std::u16string& first, std::u16string& second);
// Looks at what the target holds where each file belongs (one lstat per file, none below
// a listed folder that is not a real folder there) and records it in `on_target`.
void InspectTarget(const std::u16string& target, const std::vector<std::u16string>& folders,
                   TorrentFile::FileList& files, const zarquin::NameRules& names);

// Compares the source with the target's index of the same game, block by block; entries
// match by the target's name rule `names`.
bool CompareWithIndex(TorrentFile& source, TorrentFile& target, TorrentFile::FileList& files,
                      BlockList& blocks, uint64_t& bytes_to_copy,
                      const zarquin::NameRules& names);
// The same with the target index's entries already read (TorrentFile::ReadEntries of the
// target's index, which must still be open).
void CompareWithIndexEntries(TorrentFile& source, const TorrentFile::FileList& target_files,
                             const BlockList& target_blocks, TorrentFile::FileList& files,
                             BlockList& blocks, uint64_t& bytes_to_copy,
                             const zarquin::NameRules& names);
// Marks what must be copied by looking at the files in `target` (the size-and-time rule,
// CheckEntry). False, with ERROR_DIRECTORY as `source`'s error, for an empty target.
bool CompareWithFolder(TorrentFile& source, const std::u16string& target,
                       TorrentFile::FileList& files, BlockList& blocks, uint64_t& bytes_to_copy);

// After a comparison: files whose target entry is missing or is no regular file of its own
// are marked to be replaced and written whole; a file whose blocks the comparison keeps,
// all or some of them, and whose size or time on the target is not what the target's index
// says is compared by its contents, as `how` says.
void SettleTargetEntries(TorrentFile& source, const std::u16string& target,
                         TorrentFile::FileList& files, BlockList& blocks,
                         uint64_t& bytes_to_copy, ContentsCheck how = ContentsCheck::kRead);
// The new space the changed files need on the target: per file its size less what the
// entry there occupies now (never below zero; nothing counts for an entry to be replaced).
uint64_t GrowthBytes(const TorrentFile::FileList& files);
// Joins neighbouring changed blocks of each changed file into runs of at most
// kMaxRunBlocks.
void MergeBlockRuns(TorrentFile::FileList& files, BlockList& blocks);

// Building the index of a game folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zarquin/zarquin.h"

namespace zarquin {

struct CreateSettings {
  uint32_t inline_limit = 4096;
  ZqProgressCallback progress = nullptr;
  void* context = nullptr;
  std::string* failed_path = nullptr;  // receives the host path at fault, when known
  uint32_t hash_threads = 0;           // 0: one per core, at most 4
};

// Walks `folder` (a host path), hashes every file and encodes the index in `out`.
// Symbolic links and special files are not indexed; the index folder is skipped.
uint32_t BuildIndex(const std::string& folder, uint64_t game_id, const CreateSettings& settings,
                    std::vector<uint8_t>& out);

// BuildIndex, then writes the index folder's .tor and .fpt (the same bytes, each through a
// temporary file renamed into place).
uint32_t CreateIndexFiles(const std::string& folder, uint64_t game_id,
                          const CreateSettings& settings);

// The host paths of a game folder's index folder and index files.
std::string IndexFolderOf(const std::string& folder);
std::string IndexFileOf(const std::string& folder, const char* extension);  // ".tor"/".fpt"

// `path` without trailing slashes (the root stays "/").
std::string TrimSlashes(std::string path);

}  // namespace zarquin

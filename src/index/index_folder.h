// The index folder of a game folder F: F\7a3f09c1e5d84b26a0f3c7e9128d5b64 holding
// 7a3f09c1e5d84b26a0f3c7e9128d5b64.tor (the index as distributed with the game) and
// 7a3f09c1e5d84b26a0f3c7e9128d5b64.fpt (written only by the index library).
#pragma once

#include <string>

inline constexpr char16_t kIndexFolderName[] = u"7a3f09c1e5d84b26a0f3c7e9128d5b64";

// F joined with the index folder and the file name without extension.
std::u16string IndexBasePath(const std::u16string& folder);
// The base path with `extension` (".tor", "fpt", ...).
std::u16string IndexFilePath(const std::u16string& folder, const std::u16string& extension);
// Where the sync moves the target's .fpt while it rewrites the game's files: a name that
// neither the scan nor the comparison reads.
std::u16string SetAsideIndexPath(const std::u16string& folder);

// True when `folder` is a non-empty directory with an index folder holding both index
// files (each may be anything that exists).
bool HasGameIndex(const std::u16string& folder);

// True when the index folder of `folder` is a real folder and both index files in it are
// regular files: an index reached through a link is never trusted for a target.
bool HasTrustedIndexFiles(const std::u16string& folder);

// True when a sync of `folder` began and has not finished (its mark is there).
bool SyncBegun(const std::u16string& folder);

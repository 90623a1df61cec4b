// Removing what a game folder's index no longer lists.
#pragma once

#include <cstdint>
#include <string>

#include "zarquin/name_rules.h"
#include "zarquin/zarquin.h"

namespace zarquin {

class IndexObject;

// Opens and fully checks `folder`'s .fpt (or the index the request names), then deletes every file, link and other object
// and every folder under `folder` that the index does not list (a folder is listed when
// the folder table names it or a listed path lies inside it). Never the index folder,
// never through a symbolic link (links are removed as links; nothing is reached through
// one), never outside `folder`: the walk uses descriptors relative to the folder it is in
// and opens nothing that is a link (the game folder's own path is resolved as given). When the index cannot be opened or fully checked,
// deletes nothing and returns the reason. Otherwise returns the first deletion failure, or
// 0; a path the callback keeps (non-zero result) is not a failure, nor is the folder that
// then stays non-empty.
struct DeleteRequest {
  ZqDeleteCallback callback = nullptr;
  ZqDeleteReport report = nullptr;
  void* context = nullptr;
  NameRules names;                    // how a name on disk matches a listed one
  std::string index_file;             // empty: the folder's own .fpt
  IndexObject* index = nullptr;       // when set, this open index instead of a file
};
uint32_t DeleteObsolete(const std::string& folder, const DeleteRequest& request);

}  // namespace zarquin

// The pruning: what a game folder holds and its index no longer lists is deleted by the
// index library's own walk, with the target's name rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zarquin/name_rules.h"
#include "zarquin/zarquin.h"

// Lets the library delete what the target folder's index (or, when `index_file` is given,
// that index; when `index` is given, that index the library opened and the caller holds
// open) no longer lists, matching names by `names`. `on_path` is called for each
// path about to go (error 0; returning true keeps it) and for each that could not go
// (error its code), with the path relative to the game folder ('\'-separated). 0 or the
// first failure's code.
uint32_t DeleteObsoleteFiles(const std::u16string& target, const zarquin::NameRules& names,
                             const std::function<bool(const std::u16string& relative,
                                                      uint32_t error)>& on_path = {},
                             const std::u16string& index_file = {},
                             zarquin::TorrentIndex* index = nullptr);

// Asks the same walk what it would delete, and keeps everything: every path it names goes
// into `found` (relative to the game folder; what lies inside a folder that would go is
// named too). 0 or the walk's code.
uint32_t FindObsoleteFiles(const std::u16string& target, const zarquin::NameRules& names,
                           zarquin::TorrentIndex* index, std::vector<std::u16string>& found);

// The pruning: what a game folder holds and its index no longer lists is deleted by the
// index library's own walk, with the target's name rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

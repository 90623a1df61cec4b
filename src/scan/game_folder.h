// What one folder of the source drive is: no game, a game the sync cannot bring up to date
// (Failed, id 0, with a text that names the folder), or a game with its id that is either
// up to date on the target or waiting. Reads only; called for many folders at once from
// the scan's threads.
#pragma once

#include <string>

#include "game/sync_data.h"

// The entry of the game in `folder` (a source path such as S:\Games\X) paired with the
// same path on `target_letter`; null when the folder holds no index folder.
//
// The target is up to date only when its index folder is a real folder holding both index
// files as files of their own (never through a link), no sync of it has begun without
// finishing (its mark), and its .fpt opens with the source's game id and stamp.
SyncDataPtr CheckGameFolder(const std::u16string& folder, char16_t target_letter);

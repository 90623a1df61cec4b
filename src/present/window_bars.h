// The bars as one window keeps them: the barred list (shared with every program of the
// user), plus the bars of this window that the list could not save. Those hold until the
// window closes, so a bar the administrator set is never lost to a list that cannot be
// written.
//
// Every call logs what it did; a returned text that is not empty is for the window's hint
// line.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "game/barred_games.h"
#include "present/settings_store.h"

class WindowBars {
 public:
  explicit WindowBars(BarredGames list) : list_(std::move(list)) {}

  // Moves the bars an earlier version kept in `settings` into the list; when the list
  // cannot take them they stay in the settings for the next start and hold meanwhile.
  std::u16string TakeOver(SettingsStore& settings);
  // The barred ids now: the list read afresh, and this window's unsaved bars. `problem`:
  // why the list could not be read (whole), else empty.
  std::set<uint32_t> Read(std::u16string& problem);
  // Bars (`bar`) or allows `ids`; a bar the list could not save holds in this window, an
  // allow lifts it there too. Returns why the list was not saved, else empty.
  std::u16string Edit(const std::set<uint32_t>& ids, bool bar);

 private:
  BarredGames list_;
  std::set<uint32_t> unsaved_;
};

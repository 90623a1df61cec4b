/*
 * Answers which games are barred by joining the shared list with an in-memory set of bars that
 * could not be saved; takeover and edits fill that set, and each read merges it in.
 */
#include "present/window_bars.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "platform/text.h"

std::u16string WindowBars::TakeOver(SettingsStore& settings) {
  const std::optional<std::set<uint32_t>> old = settings.OldBarredGames();
  if (!old) return {};
  const BarredEdit edit = list_.Edit(*old, {});
  if (!edit.saved) {
    unsaved_.insert(old->begin(), old->end());
    spdlog::warn("{}", platform::ToUtf8(edit.problem));
    return edit.problem;
  }
  // Only after the save: dropped earlier, the bars would be lost if the list could not be written.
  settings.DropOldBarredGames();
  spdlog::info("{} barred games taken over from the settings into {}", old->size(), list_.path());
  return {};
}

std::set<uint32_t> WindowBars::Read(std::u16string& problem) {
  BarredRead read = list_.Read();
  problem = read.problem;
  if (!read.problem.empty()) spdlog::warn("{}", platform::ToUtf8(read.problem));
  read.ids.insert(unsaved_.begin(), unsaved_.end());
  return read.ids;
}

std::u16string WindowBars::Edit(const std::set<uint32_t>& ids, bool bar) {
  if (ids.empty()) return {};
  const BarredEdit edit = bar ? list_.Edit(ids, {}) : list_.Edit({}, ids);
  for (uint32_t id : ids) {
    // A saved bar leaves the set because the list holds it; an allow leaves it even when the save
    // failed, or Read would keep adding the id.
    if (bar && !edit.saved)
      unsaved_.insert(id);
    else
      unsaved_.erase(id);
  }
  spdlog::info("{} {} game(s): {}", bar ? "barred" : "allowed", ids.size(), fmt::join(ids, ", "));
  if (!edit.problem.empty()) spdlog::warn("{}", platform::ToUtf8(edit.problem));
  return edit.problem;
}

// The name rules of one game folder on a target: the rule of the file system that holds
// the game folder, and the rules of folders below it that lie on another file system (a
// disk or a bind mount on a folder of the game) whose rule differs.
//
// A name is matched by the rule of the folder it lies in: in "Data\Maps\x.bin", "Data" by
// the game folder's rule, "Maps" by the rule of Data's file system, "x.bin" by that of
// Maps'. Shared by the index library and the engine (header-only), so that the comparisons,
// the folder creation, the dry run and the pruning agree on every name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zarquin/name_rule.h"

namespace zarquin {

class NameRules {
 public:
  NameRules(NameCase base = NameCase::kExact) : base_(base) {}  // NOLINT: a rule is a set of rules

  NameCase base() const { return base_; }
  // True when one rule holds for the whole game.
  bool Uniform() const { return folders_.empty(); }
  // True when some folder of the game ignores case.
  bool AnyIgnoresCase() const {
    if (base_ == NameCase::kIgnore) return true;
    for (const Folder& f : folders_)
      if (f.rule == NameCase::kIgnore) return true;
    return false;
  }

  // A folder whose names follow a rule of their own: its path as it was set, its key.
  struct Folder {
    std::u16string path;
    std::u16string key;
    NameCase rule;
  };

  // Names inside the game's folder `folder` (relative, '\' or '/' separated) and below it
  // follow `rule`, unless a folder further down is set again. Folders are set parents
  // first. Setting a folder its inherited rule changes nothing.
  void SetFolder(std::u16string_view folder, NameCase rule) {
    if (RuleIn(folder) == rule) return;
    folders_.push_back(Folder{std::u16string(folder), Key(folder), rule});
  }

  // The rule of the names inside `folder` (relative; empty for the game folder).
  NameCase RuleIn(std::u16string_view folder) const {
    if (folders_.empty()) return base_;
    NameCase rule = base_;
    Walk(folder, [&](const std::u16string& key, bool) { rule = FolderRule(key, rule); });
    return rule;
  }

  // The key under which the relative `path` matches other paths of the game: '/' read as
  // '\', each element folded by the rule of the folder it lies in.
  std::u16string Key(std::u16string_view path) const {
    if (folders_.empty()) return NameKey(path, base_);
    std::u16string key;
    Walk(path, [&](const std::u16string& so_far, bool) { key = so_far; });
    return key;
  }

  // The folders set, in the order they were set: for a caller that hands them on.
  const std::vector<Folder>& Folders() const { return folders_; }

 private:
  static bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

  // The rule set for the folder of key `key`, or `inherited`.
  NameCase FolderRule(const std::u16string& key, NameCase inherited) const {
    for (const Folder& f : folders_)
      if (f.key == key) return f.rule;
    return inherited;
  }

  // Builds the key of `path` element by element; `step` sees the key so far after each
  // element (the last one too).
  template <typename Step>
  void Walk(std::u16string_view path, Step step) const {
    std::u16string key;
    NameCase rule = base_;
    size_t i = 0;
    while (i < path.size()) {
      size_t end = i;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      if (!key.empty() || i > 0) key.push_back(u'\\');
      key += NameKey(path.substr(i, end - i), rule);
      step(key, end >= path.size());
      rule = FolderRule(key, rule);
      i = end + 1;
    }
  }

  NameCase base_;
  std::vector<Folder> folders_;
};

}  // namespace zarquin

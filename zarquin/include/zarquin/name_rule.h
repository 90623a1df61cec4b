// The one rule that decides when two names in a game folder are the same file.
//
// On a case-sensitive file system names match exactly; on a case-insensitive one they
// match ignoring case as the disk does: each UTF-16 unit is replaced by its up-case and the
// results compared unit by unit. The up-case of a unit is the one the file system applies,
// not Unicode's case mapping, which pairs more letters (the micro sign with capital mu,
// dotless i with I, long s with S, the title-case letters): names an exFAT or NTFS disk
// holds apart must stay apart here, and names it folds together must fold here too.
//  - Off Windows, the target is an exFAT (or NTFS) disk mounted by a driver that compares
//    through the volume's up-case table: FoldCase uses the table every new exFAT volume
//    carries (upcase_table.h, generated from what mkfs.exfat writes).
//  - On Windows, the system's own up-case (RtlUpcaseUnicodeChar, the rule of
//    CompareStringOrdinal ignoring case) is asked once per unit, at first use.
// '/' and '\' are the same separator either way. Every step that compares or removes names
// (the comparisons, the folder creation, the dry run, the pruning of obsolete files and
// the verification of a folder) keys names with NameKey, so that no two of them can
// disagree on whether a file is listed. Shared by the index library and the engine;
// header-only so that neither links the other (on Windows both link ntdll for the one
// system function, see zarquin/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zarquin/upcase_table.h"

#ifdef _WIN32
// ntdll's up-case of one UTF-16 unit, declared here so that windows.h stays out of the
// header (wchar_t is a UTF-16 unit on Windows).
extern "C" __declspec(dllimport) wchar_t __stdcall RtlUpcaseUnicodeChar(wchar_t source);
#endif

namespace zarquin {

enum class NameCase : uint32_t {
  kExact = 0,   // a case-sensitive file system
  kIgnore = 1,  // a case-insensitive one: "README.TXT" and "Readme.txt" are one file
};

namespace detail {

// The up-case of every UTF-16 unit, filled once (128 KiB): every file name of a game is
// keyed through it, so a lookup is one load.
struct UpcaseMap {
  char16_t upper[0x10000];
  UpcaseMap() {
    for (uint32_t c = 0; c < 0x10000; ++c) {
#ifdef _WIN32
      upper[c] = static_cast<char16_t>(RtlUpcaseUnicodeChar(static_cast<wchar_t>(c)));
#else
      upper[c] = static_cast<char16_t>(c);
#endif
    }
#ifndef _WIN32
    for (const UpcasePair& p : kUpcasePairs) upper[p.unit] = p.upper;
#endif
  }
};

inline const UpcaseMap& Upcase() {
  static const UpcaseMap map;
  return map;
}

}  // namespace detail

// The up-case of one UTF-16 unit, as the disk compares names. Units without case (CJK
// among them, and surrogates) map to themselves.
inline char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return detail::Upcase().upper[c];
}

// The key under which `path` matches other names by `rule`: '/' read as '\', and every
// unit case-folded when case is ignored.
inline std::u16string NameKey(std::u16string_view path, NameCase rule) {
  std::u16string key(path);
  for (char16_t& c : key) {
    if (c == u'/') c = u'\\';
    else if (rule == NameCase::kIgnore) c = FoldCase(c);
  }
  return key;
}

// True when `a` and `b` name the same file by `rule`.
inline bool SameName(std::u16string_view a, std::u16string_view b, NameCase rule) {
  if (a.size() != b.size()) return false;
  return NameKey(a, rule) == NameKey(b, rule);
}

}  // namespace zarquin

// The one rule that decides when two names in a game folder are the same file.
//
// On a case-sensitive file system names match exactly; on a case-insensitive one they
// match ignoring case as Windows does (each UTF-16 unit upper-cased by its simple case
// mapping). '/' and '\' are the same separator either way. Every step that compares or
// removes names (the comparisons, the folder creation, the dry run, the pruning of
// obsolete files and the verification of a folder) keys names with NameKey, so that no
// two of them can disagree on whether a file is listed. Shared by the index library and
// the engine; header-only so that neither links the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarquin {

enum class NameCase : uint32_t {
  kExact = 0,   // a case-sensitive file system
  kIgnore = 1,  // a case-insensitive one: "README.TXT" and "Readme.txt" are one file
};

// Simple upper-case mapping of one UTF-16 unit for the scripts whose letters have case in
// the Basic Multilingual Plane's common blocks: ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and full-width Latin. Units without case (CJK among them) map to themselves.
inline char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower as even/odd, except 0x139-0x148 and 0x179-0x17E
    // (odd/even) and a few letters without a partner.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1) ? c : static_cast<char16_t>(c - 1);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
  return c;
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

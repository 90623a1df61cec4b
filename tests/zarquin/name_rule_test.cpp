// The name rule (zarquin/name_rule.h): which names a case-insensitive disk holds as one
// file. Off Windows the rule is the up-case table of a new exFAT volume; on Windows it is
// the system's own up-case. Both sides of the line are checked: letters the disk pairs
// must match, letters that only a wider case mapping pairs must not.
//
// Wine's up-case (Wine 8.0, Debian 12) is not the Windows table in two ways, both checked
// below rather than hidden:
//  - it keeps the final sigma ς (U+03C2) apart from σ and Σ, which the table joins;
//  - it up-cases 290 units the table leaves without case, letters that Unicode paired
//    after the table was made (Georgian Mtavruli U+1C90.., Cherokee small letters U+AB70..,
//    Latin Extended-D U+A7xx, Cyrillic Extended-B U+A6xx, ɪ/Ɪ and others), so names the
//    disk holds apart are one name under Wine.
// It also keys four pairs the other way round (Ⱥ, Ⱦ, ῌ, ῼ: the table maps the capital to
// the small letter, Wine the small letter to the capital), which joins the same names.
// In all, Wine's RtlUpcaseUnicodeChar differs from the table in 299 units; it agrees with
// Wine's CompareStringOrdinal ignoring case (and with LCMapStringEx upper-casing on the
// invariant locale) in every unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"
#include "zarquin/name_rule.h"
#include "zarquin/upcase_table.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using zarquin::FoldCase;
using zarquin::NameCase;
using zarquin::NameKey;
using zarquin::SameName;

enum Verdict { kApart, kSame };

struct NamePair {
  const char16_t* a;
  const char16_t* b;
  NameCase rule;
  Verdict disk;  // by the up-case table of an exFAT volume (and of Windows)
  Verdict wine;  // by Wine's up-case, where it differs (see the top of the file)
};

// Case-insensitive pairs the disk joins, pairs only a wider case mapping joins, and the
// exact rule for contrast.
constexpr NamePair kPairs[] = {
    {u"ș.bin", u"Ș.bin", NameCase::kIgnore, kSame, kSame},
    {u"ά", u"Ά", NameCase::kIgnore, kSame, kSame},
    {u"ґ", u"Ґ", NameCase::kIgnore, kSame, kSame},
    {u"ạ", u"Ạ", NameCase::kIgnore, kSame, kSame},
    {u"ǆ", u"Ǆ", NameCase::kIgnore, kSame, kSame},
    {u"ǉ", u"Ǉ", NameCase::kIgnore, kSame, kSame},
    {u"ա", u"Ա", NameCase::kIgnore, kSame, kSame},
    {u"ⅰ", u"Ⅰ", NameCase::kIgnore, kSame, kSame},
    {u"ⓐ", u"Ⓐ", NameCase::kIgnore, kSame, kSame},
    {u"ｇａｍｅ", u"ＧＡＭＥ", NameCase::kIgnore, kSame, kSame},
    {u"ÿ", u"Ÿ", NameCase::kIgnore, kSame, kSame},
    {u"μ", u"Μ", NameCase::kIgnore, kSame, kSame},  // Greek small mu
    {u"ⱥ", u"Ⱥ", NameCase::kIgnore, kSame, kSame},  // the table keys both as ⱥ, Wine as Ⱥ
    {u"Data/ș.bin", u"DATA\\Ș.BIN", NameCase::kIgnore, kSame, kSame},
    // The table joins the final sigma with σ and Σ; Wine does not.
    {u"ς", u"Σ", NameCase::kIgnore, kSame, kApart},
    {u"ς", u"σ", NameCase::kIgnore, kSame, kApart},
    {u"σ", u"Σ", NameCase::kIgnore, kSame, kSame},
    // Pairs by Unicode's case mapping that the disk holds apart.
    {u"µ.bin", u"Μ.bin", NameCase::kIgnore, kApart, kApart},  // micro sign
    {u"ı", u"I", NameCase::kIgnore, kApart, kApart},
    {u"ſ", u"S", NameCase::kIgnore, kApart, kApart},
    {u"ǅ", u"Ǆ", NameCase::kIgnore, kApart, kApart},  // title case
    {u"ǅ", u"ǆ", NameCase::kIgnore, kApart, kApart},
    {u"ǈ", u"Ǉ", NameCase::kIgnore, kApart, kApart},
    {u"ǋ", u"Ǌ", NameCase::kIgnore, kApart, kApart},
    {u"ǲ", u"Ǳ", NameCase::kIgnore, kApart, kApart},
    {u"ß", u"ẞ", NameCase::kIgnore, kApart, kApart},
    {u"İ", u"i", NameCase::kIgnore, kApart, kApart},
    {u"ß", u"SS", NameCase::kIgnore, kApart, kApart},  // no full (one-to-many) mapping
    // Supplementary letters are two surrogate units, each its own up-case.
    {u"\U00010428", u"\U00010400", NameCase::kIgnore, kApart, kApart},  // Deseret
    // Letters that got case after the table was made: apart on the disk, joined by Wine.
    {u"ɪ", u"Ɪ", NameCase::kIgnore, kApart, kSame},
    {u"ა", u"Ა", NameCase::kIgnore, kApart, kSame},  // Georgian Mtavruli
    {u"ꭰ", u"Ꭰ", NameCase::kIgnore, kApart, kSame},  // Cherokee
    // The exact rule: only the separators are one.
    {u"ș.bin", u"Ș.bin", NameCase::kExact, kApart, kApart},
    {u"Data/x.bin", u"Data\\x.bin", NameCase::kExact, kSame, kSame},
    {u"Data/x.bin", u"data\\x.bin", NameCase::kExact, kApart, kApart},
};

std::string Hex(std::u16string_view s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

TEST(NameRule, PairsMatchAsTheDiskMatchesThem) {
  const bool wine = testing_support::RunningUnderWine();
  for (const NamePair& p : kPairs) {
    SCOPED_TRACE(Hex(p.a) + "/ " + Hex(p.b) + (p.rule == NameCase::kExact ? "exact" : "ignoring case"));
    const bool same = (wine ? p.wine : p.disk) == kSame;
    EXPECT_EQ(SameName(p.a, p.b, p.rule), same);
    EXPECT_EQ(SameName(p.b, p.a, p.rule), same);
    EXPECT_EQ(NameKey(p.a, p.rule) == NameKey(p.b, p.rule), same);
  }
}

#ifdef _WIN32
// On Windows the rule is the system's: two units are one name exactly when
// CompareStringOrdinal ignoring case says so. Checked for every unit against its own key
// and against its partner in the disk's table.
TEST(NameRule, WindowsFoldsAsCompareStringOrdinal) {
  static char16_t table[0x10000];
  for (uint32_t c = 0; c < 0x10000; ++c) table[c] = static_cast<char16_t>(c);
  for (const zarquin::UpcasePair& p : zarquin::kUpcasePairs) table[p.unit] = p.upper;
  std::string wrong;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const wchar_t unit = static_cast<wchar_t>(c);
    const wchar_t key = static_cast<wchar_t>(FoldCase(static_cast<char16_t>(c)));
    const wchar_t partner = static_cast<wchar_t>(table[c]);
    const bool system_same = ::CompareStringOrdinal(&unit, 1, &partner, 1, TRUE) == CSTR_EQUAL;
    const bool rule_same = key == FoldCase(static_cast<char16_t>(partner));
    if (::CompareStringOrdinal(&unit, 1, &key, 1, TRUE) != CSTR_EQUAL || system_same != rule_same)
      wrong += Hex(std::u16string(1, static_cast<char16_t>(c)));
  }
  EXPECT_EQ(wrong, "");
}

// What Wine's up-case does differently from the disk's table, pinned so that a change
// shows (and so that a Windows build that stopped asking the system would show too).
TEST(NameRule, WineDiffersFromTheDiskTableOnlyAsKnown) {
  if (!testing_support::RunningUnderWine())
    GTEST_SKIP() << "skipped: the differences checked are Wine's own up-case";
  static char16_t table[0x10000];
  for (uint32_t c = 0; c < 0x10000; ++c) table[c] = static_cast<char16_t>(c);
  for (const zarquin::UpcasePair& p : zarquin::kUpcasePairs) table[p.unit] = p.upper;
  std::u16string parted, joined_cased;
  size_t joined = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const char16_t u = static_cast<char16_t>(c);
    // A pair the table joins that Wine keeps apart.
    if (FoldCase(u) != FoldCase(table[u])) parted += u;
    // A pair Wine joins that the table keeps apart: both letters must be ones the table
    // gives no case at all, never two letters of different cases on the disk.
    const char16_t w = FoldCase(u);
    if (table[u] != table[w]) {
      ++joined;
      if (table[u] != u || table[w] != w) joined_cased += u;
    }
  }
  EXPECT_EQ(Hex(parted), Hex(u"ς"));
  EXPECT_EQ(Hex(joined_cased), "");
  EXPECT_EQ(joined, 290u);
}
#endif

}  // namespace

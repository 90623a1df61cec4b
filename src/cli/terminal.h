// Terminal output for plexor-cli: UTF-8 text, display widths of CJK text, tables and a
// redrawable status line.
//
// Names come from disks and indexes that anybody may have written: every text printed
// goes through Shown (or a table), so that control characters reach the terminal as
// escapes (\n, \x1b, ...) and never as commands.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "game/sync_data.h"

namespace cli {

// Columns a text takes on a terminal (East Asian wide characters count two).
size_t DisplayWidth(const std::u16string& text);
// Prints rows of cells padded to their column's width (the last column is not padded).
void PrintTable(FILE* out, const std::vector<std::vector<std::u16string>>& rows);
// How plexor-cli sets a game's warning after its state: "已最新 [提醒: ...]".
inline constexpr WarningMarks kTableWarning{u" [提醒: ", u"]"};
// The game table: id ("-" for a folder whose index gave none), name, source, target and
// the state text (StateText, with kTableWarning).
void PrintGameTable(FILE* out, const std::vector<SyncDataPtr>& games);
// A progress bar like "[#####-----]  42%".
std::string ProgressBar(unsigned percent, unsigned width = 30);
bool IsTerminal(FILE* out);
std::string Utf8(const std::u16string& text);
// `text` with every control character (C0, DEL, C1) written as an escape: \t, \n, \r as
// such, the others as \xNN; bytes that are not UTF-8 (carried as U+DC80..U+DCFF) as \xNN
// too. Everything else, the backslash of a Windows path included, stays as it is.
std::u16string Escaped(const std::u16string& text);
// Escaped, as UTF-8.
std::string Shown(const std::u16string& text);
// A host path or other host bytes, escaped the same way.
std::string ShownHost(const std::string& bytes);

}  // namespace cli

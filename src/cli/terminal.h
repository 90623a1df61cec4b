// Terminal output for plexor-cli: UTF-8 text, display widths of CJK text, tables and a
// redrawable status line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scan/sync_data.h"

namespace cli {

// Columns a text takes on a terminal (East Asian wide characters count two).
size_t DisplayWidth(const std::u16string& text);
// Prints rows of cells padded to their column's width (the last column is not padded).
void PrintTable(FILE* out, const std::vector<std::vector<std::u16string>>& rows);
// The game table: id, name, source, target, state text.
void PrintGameTable(FILE* out, const std::vector<SyncDataPtr>& games);
// A progress bar like "[#####-----]  42%".
std::string ProgressBar(unsigned percent, unsigned width = 30);
bool IsTerminal(FILE* out);
std::string Utf8(const std::u16string& text);

}  // namespace cli

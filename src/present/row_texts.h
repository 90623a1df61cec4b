// The game list's columns and the texts of its cells, as every window shows them.
//
// A row's changing fields are read through its own lock, each once per text.
#pragma once

#include <string>

#include "game/sync_data.h"

enum GameColumn : int {
  IdColumn = 0,
  NameColumn,
  SourceColumn,
  TargetColumn,
  StateColumn,
  ColumnCount
};

std::u16string ColumnTitle(int column);

// `text` drawn or logged on one line: OneLine, and a line break left inside it (one a name
// holds) a space as well.
std::u16string WithoutLineBreaks(std::u16string text);

// The state column's text: StateText, where the window says more: the comparison's
// percentage (正在校验 and 正在修复 for a verify-and-repair) and what this run wrote or a
// verify-and-repair found, each before the warning.
std::u16string StateCellText(SyncData& row);

// The text of `column` for `row`; empty for an empty row or an unknown column.
std::u16string CellText(const SyncDataPtr& row, int column);

// How the state cell is drawn: a bar of `percent` while the game is copied (or compared,
// once the comparison knows its share), red text when it failed.
struct StateLook {
  bool bar = false;
  int percent = 0;
  bool failed = false;
};
StateLook LookOf(SyncData& row);

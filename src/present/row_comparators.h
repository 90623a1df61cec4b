// RowComparators: the orderings of the game list's rows.
//
// A fixed table of fourteen "a goes before b" predicates, built once. Entries 0 to 9 sort
// by a column (entry = column × 2 + direction, direction 0 ascending, 1 descending):
// game id (unsigned), name, source path, target path, state code. Entries 10 to 13 order
// by copy percentage and by error text; only the state column uses them, to order rows
// of equal state. Every predicate puts an empty row first (two empty rows are equal).
// Text compares ordinally (UTF-16 code units as unsigned numbers, case counts, a prefix
// is smaller).
//
// The predicates work on Keys: a row with its changing fields (state, percentage, error
// text) read once, each through the row's lock. A sync may change rows while the list is
// sorted; sorting a snapshot keeps every comparison consistent for the whole sort, which
// the sort algorithm needs (an ordering that changes under it may run past the range).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/sync_data.h"

class RowComparators {
 public:
  struct Key {
    SyncDataPtr row;
    SyncState state = Waiting;
    uint8_t percent = 0;
    std::u16string error_text;
  };
  using Less = std::function<bool(const Key& a, const Key& b)>;

  static constexpr int kColumnCount = 5;
  static constexpr int kStateColumn = 4;
  static constexpr int kEntryCount = 14;

  // Reads the changing fields of `row` (an empty row gives an empty key).
  static Key MakeKey(const SyncDataPtr& row);

  // Entry `index` of the table (0 to 13).
  static const Less& Entry(int index);

  // The ordering a click on `column` (0 to 4) sorts by. For the state column it orders
  // by state, then equal Syncing rows by percentage and equal Failed rows by error text,
  // each in the same direction; rows of any other equal state compare equal.
  static Less ForColumn(int column, bool descending);

  // Sorts `rows` stably by ForColumn(column, descending): rows that compare equal keep
  // their relative order. A column outside 0 to 4 leaves the rows as they are.
  static void StableSort(std::vector<SyncDataPtr>& rows, int column, bool descending);

 private:
  static const std::array<Less, kEntryCount>& Table();
};

/*
 * Builds the orderings behind a sort of the game list and applies them to a snapshot of the rows.
 * MakeKey copies a row's changing fields once, the table's predicates compare those copies, and
 * StableSort sorts the keys before it writes the rows back. ForColumn picks the table entry for a
 * column and, for the state column, joins three entries into one ordering.
 */
#include "present/row_comparators.h"

#include <algorithm>

namespace {

using Key = RowComparators::Key;

// Wraps a key comparison with the rule for empty rows: an empty a goes first; otherwise an
// empty b goes after. Two empty rows compare equal, so that the ordering stays a strict
// weak ordering, which the sort needs.
template <typename Compare>
RowComparators::Less Guarded(Compare compare) {
  // `compare` is captured by value, since the parameter is gone by the time the table calls the
  // predicate.
  return [compare](const Key& a, const Key& b) {
    if (!a.row) return static_cast<bool>(b.row);
    if (!b.row) return false;
    return compare(a, b);
  };
}

// std::u16string compares char16_t code units, an unsigned type, from the start; a prefix
// is smaller. That is the ordinal order.
bool OrdinalLess(const std::u16string& a, const std::u16string& b) { return a < b; }

}  // namespace

RowComparators::Key RowComparators::MakeKey(const SyncDataPtr& row) {
  Key key;
  key.row = row;
  if (row) {
    key.state = row->GetState();
    key.percent = row->GetPercent();
    key.error_text = row->GetErrorText();
  }
  return key;
}

const std::array<RowComparators::Less, RowComparators::kEntryCount>& RowComparators::Table() {
  // Built on the first call and kept for the program's life. Entries stand in ascending,
  // descending pairs, and ForColumn computes positions from that order, so moving a line here
  // changes what a column sorts by.
  static const std::array<Less, kEntryCount> table = {
      Guarded([](const Key& a, const Key& b) { return a.row->game_id < b.row->game_id; }),
      Guarded([](const Key& a, const Key& b) { return a.row->game_id > b.row->game_id; }),
      Guarded([](const Key& a, const Key& b) {
        return OrdinalLess(a.row->game_name, b.row->game_name);
      }),
      Guarded([](const Key& a, const Key& b) {
        return OrdinalLess(b.row->game_name, a.row->game_name);
      }),
      Guarded([](const Key& a, const Key& b) {
        return OrdinalLess(a.row->source_path, b.row->source_path);
      }),
      Guarded([](const Key& a, const Key& b) {
        return OrdinalLess(b.row->source_path, a.row->source_path);
      }),
      Guarded([](const Key& a, const Key& b) {
        return OrdinalLess(a.row->target_path, b.row->target_path);
      }),
      Guarded([](const Key& a, const Key& b) {
        return OrdinalLess(b.row->target_path, a.row->target_path);
      }),
      Guarded([](const Key& a, const Key& b) { return a.state < b.state; }),
      Guarded([](const Key& a, const Key& b) { return b.state < a.state; }),
      Guarded([](const Key& a, const Key& b) { return a.percent < b.percent; }),
      Guarded([](const Key& a, const Key& b) { return a.percent > b.percent; }),
      Guarded([](const Key& a, const Key& b) { return OrdinalLess(a.error_text, b.error_text); }),
      Guarded([](const Key& a, const Key& b) { return OrdinalLess(b.error_text, a.error_text); }),
  };
  return table;
}

// at() checks the range: an index outside the table throws std::out_of_range instead of reading
// past it.
const RowComparators::Less& RowComparators::Entry(int index) { return Table().at(index); }

RowComparators::Less RowComparators::ForColumn(int column, bool descending) {
  const int direction = descending ? 1 : 0;
  // Column 3 descending gives 3 * 2 + 1 = 7, the target path from high to low.
  const Less& byColumn = Entry(column * 2 + direction);
  if (column != kStateColumn) return byColumn;
  const Less& byPercent = Entry(10 + direction);
  const Less& byError = Entry(12 + direction);
  // Capturing by reference is sound because the three entries live in the static table, not in
  // this call.
  return [&byColumn, &byPercent, &byError](const Key& a, const Key& b) {
    // The tie-breaks apply to two present rows of equal state. An empty row goes to byColumn,
    // whose guard handles it before any field is read.
    if (!a.row || !b.row || a.state != b.state) return byColumn(a, b);
    if (a.state == Syncing) return byPercent(a, b);
    if (a.state == Failed) return byError(a, b);
    return byColumn(a, b);
  };
}

void RowComparators::StableSort(std::vector<SyncDataPtr>& rows, int column, bool descending) {
  if (column < 0 || column >= kColumnCount) return;
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const SyncDataPtr& row : rows) keys.push_back(MakeKey(row));
  // Descending uses a predicate with swapped operands, not a reversed result, so ties keep their
  // earlier order in both directions.
  std::stable_sort(keys.begin(), keys.end(), ForColumn(column, descending));
  for (size_t i = 0; i < keys.size(); ++i) rows[i] = std::move(keys[i].row);
}

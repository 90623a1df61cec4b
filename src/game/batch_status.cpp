/*
 * Sorts each non-null entry into exactly one of seven outcome counters, which therefore add up to
 * games; repaired is counted on top of them.
 */
#include "game/batch_status.h"

bool IsFinal(SyncState state) { return state != Waiting && state != Comparing && state != Syncing; }

BatchStatus CountBatch(const std::vector<SyncDataPtr>& games) {
  BatchStatus status;
  for (const SyncDataPtr& game : games) {
    if (!game) continue;
    ++status.games;
    switch (game->GetState()) {
      case Waiting:
      case Comparing:
      case Syncing:
        ++status.pending;
        break;
      case Synced:
        // The state was read under an earlier hold of the lock, so an entry reset in between can
        // show a byte count from a different moment.
        if (game->GetCopiedBytes() > 0) {
          ++status.synced;
        } else {
          ++status.unchanged;
        }
        if (game->GetVerify() && game->GetDamagedFiles() > 0) ++status.repaired;
        break;
      case UpToDate:
        ++status.up_to_date;
        break;
      case Failed:
        ++status.failed;
        break;
      case Excluded:
        ++status.excluded;
        break;
      default:  // Cancelled, or a code nobody sets: the game ended without a result
        ++status.cancelled;
        break;
    }
  }
  return status;
}

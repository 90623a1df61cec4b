// RunProgress: the figures of one sync run as a person watching it needs them: games done
// of games handed over, bytes written of bytes to write and bytes compared of bytes to
// compare, the copy and the comparison speed over the last few seconds of the whole run
// (across games), and the time left for each.
//
// Not thread-safe and holds no thread: one caller (a front end's poll) starts it with the
// run's entries and samples it with the time of each poll. The entries themselves are read
// through their own lock. Times are passed in, so the figures do not depend on when the
// caller happens to run.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "game/sync_data.h"

class RunProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `window`: how far back the speeds look.
  explicit RunProgress(Clock::duration window = std::chrono::seconds(5));

  // A new run of `games` beginning at `now`; forgets the previous run. Reads the games at
  // once, so the totals a plan of the run stored show from the start.
  void Start(std::vector<SyncDataPtr> games, Clock::time_point now);
  // Reads every game's state and bytes as of `now` (not earlier than the last sample).
  void Sample(Clock::time_point now);

  size_t GamesToSync() const { return games_.size(); }
  // Games in a final state (synced, failed, cancelled, barred, up to date).
  size_t GamesDone() const { return games_done_; }
  // Bytes copied by the run so far; a game's bytes count once even when its task restarts.
  uint64_t BytesWritten() const { return bytes_written_; }
  // Bytes the run has to write: every game's total, known from the start when the run was
  // planned (PlanRun), else once its task has compared it. A game that has ended counts
  // what it wrote: the rest will not be written.
  uint64_t BytesToWrite() const { return bytes_to_write_; }
  // Bytes per second over the last `window` of the run; 0 until a second sample is later
  // than the start.
  double BytesPerSecond() const;
  // Seconds until BytesToWrite is written at BytesPerSecond; negative when unknown (no
  // speed yet, or games left and no bytes to write known).
  double SecondsLeft() const;

  // The same for the contents the run reads to compare them (SyncData's compare figures):
  // bytes read so far (each game's count once), bytes to read, the reading speed over the
  // window, and the seconds left at that speed (0 when nothing is left, negative when
  // unknown).
  uint64_t BytesCompared() const { return bytes_compared_; }
  uint64_t BytesToCompare() const { return bytes_to_compare_; }
  double CompareBytesPerSecond() const;
  double CompareSecondsLeft() const;

  // Time since Start, as of the last sample.
  Clock::duration Elapsed() const { return last_ - started_; }

 private:
  struct Point {
    Clock::time_point at;
    uint64_t written;
    uint64_t compared;
  };
  // Bytes per second of the figure `field` of the points.
  double Speed(uint64_t Point::*field) const;

  Clock::duration window_;
  std::vector<SyncDataPtr> games_;
  std::vector<uint64_t> copied_;    // the highest copied count seen of each game
  std::vector<uint64_t> compared_;  // the highest compared count seen of each game
  std::deque<Point> points_;        // samples; the first one at or before the window's start
  Clock::time_point started_{};
  Clock::time_point last_{};
  size_t games_done_ = 0;
  uint64_t bytes_written_ = 0;
  uint64_t bytes_to_write_ = 0;
  uint64_t bytes_compared_ = 0;
  uint64_t bytes_to_compare_ = 0;
};

// Seconds needed to write what is left of `total` after `done` at `bytes_per_second`;
// negative (unknown) when the speed is not above 0. Zero when nothing is left.
double SecondsLeft(uint64_t total, uint64_t done, double bytes_per_second);

#include "sync/run_progress.h"

#include <algorithm>

#include "game/batch_status.h"

RunProgress::RunProgress(Clock::duration window) : window_(window) {}

void RunProgress::Start(std::vector<SyncDataPtr> games, Clock::time_point now) {
  games_ = std::move(games);
  copied_.assign(games_.size(), 0);
  compared_.assign(games_.size(), 0);
  points_.clear();
  points_.push_back({now, 0, 0});
  started_ = now;
  last_ = now;
  games_done_ = 0;
  bytes_written_ = 0;
  bytes_to_write_ = 0;
  bytes_compared_ = 0;
  bytes_to_compare_ = 0;
  // The totals a plan of the run stored are there from the start.
  Sample(now);
}

void RunProgress::Sample(Clock::time_point now) {
  now = std::max(now, last_);
  size_t done = 0;
  uint64_t written = 0, to_write = 0, compared = 0, to_compare = 0;
  for (size_t i = 0; i < games_.size(); ++i) {
    SyncData& game = *games_[i];
    const bool ended = IsFinal(game.GetState());
    if (ended) ++done;
    // A restarted task counts its copy and its comparison from zero again; what it did
    // before stays done.
    copied_[i] = std::max(copied_[i], game.GetCopiedBytes());
    compared_[i] = std::max(compared_[i], game.GetCompareDone());
    written += copied_[i];
    compared += compared_[i];
    // What a game that has ended did not do is no longer to be done.
    to_write += ended ? copied_[i] : std::max(game.GetTotalBytes(), copied_[i]);
    to_compare += ended ? compared_[i] : std::max(game.GetCompareTotal(), compared_[i]);
  }
  games_done_ = done;
  bytes_written_ = written;
  bytes_to_write_ = to_write;
  bytes_compared_ = compared;
  bytes_to_compare_ = to_compare;
  last_ = now;
  points_.push_back({now, written, compared});
  // Keep one point at or before the window's start, so the span covers the whole window.
  while (points_.size() > 2 && points_[1].at <= now - window_) points_.pop_front();
}

double RunProgress::Speed(uint64_t Point::*field) const {
  if (points_.size() < 2) return 0;
  const Point& first = points_.front();
  const Point& last = points_.back();
  const double seconds = std::chrono::duration<double>(last.at - first.at).count();
  if (seconds <= 0) return 0;
  return static_cast<double>(last.*field - first.*field) / seconds;
}

double RunProgress::BytesPerSecond() const { return Speed(&Point::written); }

double RunProgress::CompareBytesPerSecond() const { return Speed(&Point::compared); }

double RunProgress::SecondsLeft() const {
  // Before any comparison has said what to write, nothing is known yet.
  if (bytes_to_write_ == 0 && games_done_ < games_.size()) return -1;
  return ::SecondsLeft(bytes_to_write_, bytes_written_, BytesPerSecond());
}

double RunProgress::CompareSecondsLeft() const {
  return ::SecondsLeft(bytes_to_compare_, bytes_compared_, CompareBytesPerSecond());
}

double SecondsLeft(uint64_t total, uint64_t done, double bytes_per_second) {
  if (done >= total) return 0;
  if (!(bytes_per_second > 0)) return -1;
  return static_cast<double>(total - done) / bytes_per_second;
}

/*
 * Keeps one game's changing fields behind its mutex and turns them into the single line a list
 * shows. ApplyTaskOutcome, MarkSyncedUnlessEnded and SetWarningText test and write in one hold of
 * the lock, so no other thread can slip in between. The text functions go through the getters, one
 * lock each, so the parts of a line may stem from different moments. ParseGameId stands apart and
 * touches no entry.
 */
#include "game/sync_data.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <ostream>

std::ostream& operator<<(std::ostream& out, SyncState state) {
  return out << static_cast<int32_t>(state);
}

SyncData::SyncData(uint32_t id, std::u16string name, std::u16string source,
                   std::u16string target)
    : game_id(id),
      game_name(std::move(name)),
      source_path(std::move(source)),
      target_path(std::move(target)) {}

SyncState SyncData::GetState() const {
  platform::MutexLock lock(&mutex);
  return state;
}

void SyncData::SetState(SyncState new_state) {
  platform::MutexLock lock(&mutex);
  state = new_state;
}

uint8_t SyncData::GetPercent() const {
  platform::MutexLock lock(&mutex);
  if (total_bytes == 0) return 0;
  double percent = static_cast<double>(copied_bytes) * 100.0 / static_cast<double>(total_bytes);
  // The step through uint64_t keeps values above 255 defined, which a direct cast from double to
  // uint8_t would not: 300 percent becomes 300 & 0xFF = 44.
  return static_cast<uint8_t>(static_cast<uint64_t>(percent) & 0xFF);
}

std::u16string SyncData::GetErrorText() const {
  platform::MutexLock lock(&mutex);
  return error_text;
}

void SyncData::SetErrorText(const std::u16string& text) {
  platform::MutexLock lock(&mutex);
  error_text = text;
  // An empty text only clears the message: an entry that is already Failed stays Failed until its
  // state is set separately.
  if (!text.empty()) state = Failed;
}

void SyncData::ApplyTaskOutcome(SyncState outcome, const std::u16string& message) {
  platform::MutexLock lock(&mutex);
  // A game barred while its task winds down stays barred.
  if (state == Failed || state == Excluded) return;
  // The message is stored for a Cancelled outcome too, although StateText shows it for Failed
  // alone.
  error_text = message;
  state = outcome == Cancelled ? Cancelled : Failed;
}

// State, error text and the verify flag are left alone, so restarting a Failed entry also takes a
// SetState.
void SyncData::ResetCopied() {
  platform::MutexLock lock(&mutex);
  copied_bytes = 0;
  compare_done = 0;
  damaged_blocks = damaged_files = 0;
  warning_text.clear();
  finishing = false;
}

void SyncData::AddCopied(uint32_t bytes) {
  platform::MutexLock lock(&mutex);
  copied_bytes += bytes;
}

void SyncData::SetTotalBytes(uint64_t bytes) {
  platform::MutexLock lock(&mutex);
  total_bytes = bytes;
}

uint64_t SyncData::GetCopiedBytes() const {
  platform::MutexLock lock(&mutex);
  return copied_bytes;
}

uint64_t SyncData::GetTotalBytes() const {
  platform::MutexLock lock(&mutex);
  return total_bytes;
}

void SyncData::MarkSyncedUnlessEnded() {
  platform::MutexLock lock(&mutex);
  // Relies on the numbering of the states: Waiting, Comparing and Syncing (0 to 2) lie below
  // Cancelled (3). Excluded is -1 and would pass that test as well, so it is ruled out by name.
  if (state < Cancelled && state != Excluded) state = Synced;
}

void SyncData::SetVerify(bool on) {
  platform::MutexLock lock(&mutex);
  verify = on;
}

bool SyncData::GetVerify() const {
  platform::MutexLock lock(&mutex);
  return verify;
}

void SyncData::SetDamage(uint64_t blocks, uint64_t files) {
  platform::MutexLock lock(&mutex);
  damaged_blocks = blocks;
  damaged_files = files;
}

uint64_t SyncData::GetDamagedBlocks() const {
  platform::MutexLock lock(&mutex);
  return damaged_blocks;
}

uint64_t SyncData::GetDamagedFiles() const {
  platform::MutexLock lock(&mutex);
  return damaged_files;
}

void SyncData::SetCompareProgress(uint64_t done, uint64_t total) {
  platform::MutexLock lock(&mutex);
  compare_done = done;
  compare_total = total;
}

uint64_t SyncData::GetCompareDone() const {
  platform::MutexLock lock(&mutex);
  return compare_done;
}

uint64_t SyncData::GetCompareTotal() const {
  platform::MutexLock lock(&mutex);
  return compare_total;
}

void SyncData::SetFinishing(bool on) {
  platform::MutexLock lock(&mutex);
  finishing = on;
}

bool SyncData::GetFinishing() const {
  platform::MutexLock lock(&mutex);
  return finishing;
}

uint8_t SyncData::GetComparePercent() const {
  platform::MutexLock lock(&mutex);
  if (compare_total == 0) return 0;
  // Capped so that reading more than announced still gives 100. The division truncates: 199 of 200
  // gives 99, and 100 appears only once everything is read.
  uint64_t done = compare_done > compare_total ? compare_total : compare_done;
  return static_cast<uint8_t>(done * 100 / compare_total);
}

bool SyncData::SetWarningText(const std::u16string& text) {
  platform::MutexLock lock(&mutex);
  // Of two threads that report a warning at once, only the first gets true. An empty text stored
  // here leaves the place free for a later one.
  if (!warning_text.empty()) return false;
  warning_text = text;
  return true;
}

std::u16string SyncData::GetWarningText() const {
  platform::MutexLock lock(&mutex);
  return warning_text;
}

const std::map<SyncState, std::u16string>& StateNames() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference.
  static const std::map<SyncState, std::u16string> names = {
      {Excluded, u"不同步"},  {Waiting, u"等待同步"}, {Comparing, u"正在对比"},
      {Cancelled, u"取消同步"}, {Synced, u"已最新"},   {UpToDate, u"已最新"},
  };
  return names;
}

std::u16string OneLine(std::u16string text) {
  // The search resumes at the space just written, and each pair gets its own space: "a\r\n\r\nb"
  // becomes "a", two spaces, "b".
  for (size_t at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n", at))
    text.replace(at, 2, u" ");
  constexpr std::u16string_view kEnds = u" \t\r\n";
  const size_t first = text.find_first_not_of(kEnds);
  // A text of nothing but blanks ends here; substr would throw with npos as its start.
  if (first == std::u16string::npos) return {};
  const size_t last = text.find_last_not_of(kEnds);
  return text.substr(first, last - first + 1);
}

std::u16string WithWarning(std::u16string text, SyncData& entry, WarningMarks marks) {
  // The warning is trimmed before the test, so one made only of blanks adds no empty marks.
  const std::u16string warning = OneLine(entry.GetWarningText());
  if (warning.empty()) return text;
  text.append(marks.open).append(warning).append(marks.close);
  return text;
}

namespace {

// The state alone, without the warning.
std::u16string StateOnly(SyncData& entry) {
  const SyncState state = entry.GetState();
  const auto& names = StateNames();
  // Syncing, Failed and unknown codes are not in the map and fall through; an unknown code ends as
  // an empty text.
  if (auto it = names.find(state); it != names.end()) return it->second;
  if (state == Syncing) {
    if (entry.GetFinishing()) return u"正在完成同步";
    return fmt::format(u"正在同步 {:d}%", static_cast<unsigned>(entry.GetPercent()));
  }
  // The system's texts end in a line break, which would hide the closing parenthesis.
  if (state == Failed) return u"同步失败(" + OneLine(entry.GetErrorText()) + u")";
  return {};
}

}  // namespace

std::u16string StateText(SyncData& entry, WarningMarks marks) {
  return WithWarning(StateOnly(entry), entry, marks);
}

bool ParseGameId(std::string_view text, uint32_t& id) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after every digit, so value is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits. Leading zeros pass: "007" gives 7. On any refusal id keeps its old
    // value.
    if (value > UINT32_MAX) return false;
  }
  if (value == 0) return false;
  id = static_cast<uint32_t>(value);
  return true;
}

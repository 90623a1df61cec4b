/*
 * Keeps the ids of games barred from syncing in a text file, one id a line, and applies them to
 * scanned games. Read loads the file and has ParseBarredList split it into ids and bad lines. Edit
 * does the same under a lock, merges the requested changes and replaces the file with what
 * FormatBarredList makes of the result. Failures come back as a problem text inside the returned
 * value. ApplyBarredList touches no file: it works on ids the caller has already read.
 */
#include "game/barred_games.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host_file.h"
#include "platform/host_path.h"
#include "platform/program_path.h"
#include "platform/text.h"

namespace {

// More than any café's list (about 90,000 ids a MiB): a larger file is not one of ours.
constexpr size_t kMaxListBytes = 4u << 20;
// Bad lines named one by one in a problem text; the rest are counted.
constexpr size_t kLinesNamed = 5;

const char kHeader[] =
    "# Plexor: 禁止同步的游戏编号，每行一个。由 Plexor 窗口与 plexor-cli bar / allow 修改。\n";
// Starts with '#', so ParseBarredList skips a line kept this way instead of reporting it again.
const char kUnreadablePrefix[] = "# 无法识别: ";

std::u16string Quoted(const std::string& path) { return u"[" + platform::FromUtf8(path) + u"]"; }

// The code's text without its line break.
std::u16string CodeText(WinError code) {
  std::u16string text = ErrorText(code);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

// The result is a view into the caller's text and lives no longer than it. Dropping '\r' lets
// files with Windows line ends parse.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string DamagedText(const BarredRead& read, const std::string& path) {
  std::u16string lines;
  for (size_t i = 0; i < read.bad_lines.size() && i < kLinesNamed; ++i) {
    if (i > 0) lines += u"、";
    lines += fmt::format(u"{}", read.bad_lines[i]);
  }
  if (read.bad_lines.size() > kLinesNamed)
    lines += fmt::format(u" 等共 {} 行", read.bad_lines.size());
  return u"禁止同步列表" + Quoted(path) + u"已损坏: 第 " + lines + u" 行不是游戏编号，已忽略";
}

BarredRead Unreadable(WinError code, const std::string& path) {
  BarredRead read;
  read.status = BarredRead::Status::kUnreadable;
  read.error = code;
  read.problem = path.empty() ? u"找不到用户的配置文件夹，无法读取禁止同步列表，按空列表处理"
                              : u"无法读取禁止同步列表" + Quoted(path) + u": " + CodeText(code) +
                                    u" 按空列表处理";
  return read;
}

// Leaves `saved` untouched; Edit sets it only on its two successful ways out.
BarredEdit NotSaved(std::u16string problem, std::set<uint32_t> ids = {}) {
  BarredEdit edit;
  edit.problem = std::move(problem);
  edit.ids = std::move(ids);
  return edit;
}

// The folder part of a host path (without its last separator); empty when it has none.
std::string FolderPart(const std::string& path) {
  // `i` is one past the character tested, so the unsigned count stops at 0 without wrapping.
  // "/a/b" gives "/a"; a file directly under the root gives an empty string, for which Edit
  // creates no folder.
  for (size_t i = path.size(); i > 0; --i)
    if (platform::IsHostSeparator(path[i - 1])) return path.substr(0, i - 1);
  return {};
}

}  // namespace

BarredRead ParseBarredList(std::string_view text, const std::string& path) {
  BarredRead read;
  read.status = BarredRead::Status::kRead;
  // A byte order mark, as some Windows editors write one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final line break `end` is npos, and `end + 1` would wrap to 0 and the loop would
    // never finish; taking the whole rest ends it.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank lines and comments count too, so the numbers reported match those an editor shows.
    ++number;
    line = Trimmed(line);
    uint32_t id = 0;
    if (line.empty() || line.front() == '#') continue;
    if (ParseGameId(line, id)) {
      // A repeated id merges silently and is not a bad line.
      read.ids.insert(id);
    } else {
      read.bad_lines.push_back(number);
      // Stored as a copy, so that Edit can write the line back after the text read here is gone.
      read.bad_texts.emplace_back(line);
    }
  }
  if (!read.bad_lines.empty()) {
    // The ids that parsed are still returned: a damaged list bars those games, and Edit goes on
    // with it, unlike with an unreadable one.
    read.status = BarredRead::Status::kDamaged;
    read.problem = DamagedText(read, path);
  }
  return read;
}

std::string FormatBarredList(const std::set<uint32_t>& ids,
                             const std::vector<std::string>& unreadable) {
  std::string text = kHeader;
  // The set yields the ids in ascending order, whatever order the file had before.
  for (uint32_t id : ids) text += std::to_string(id) + "\n";
  for (const std::string& line : unreadable) {
    // A line break inside would make the rest of the line a line of its own.
    std::string kept = line;
    std::replace(kept.begin(), kept.end(), '\n', ' ');
    text += kUnreadablePrefix + kept + "\n";
  }
  return text;
}

// Moves barred games from Waiting, or on request from UpToDate, to Excluded; games in other states
// keep theirs. The count covers this call's changes only, so a second call with the same arguments
// finds nothing left to change.
size_t ApplyBarredList(const std::vector<SyncDataPtr>& games, const std::set<uint32_t>& barred,
                       bool up_to_date_too) {
  size_t changed = 0;
  for (const SyncDataPtr& game : games) {
    if (!game || barred.count(game->game_id) == 0) continue;
    const SyncState state = game->GetState();
    if (state == Waiting || (up_to_date_too && state == UpToDate)) {
      game->SetState(Excluded);
      ++changed;
    }
  }
  return changed;
}

BarredGames::BarredGames() : path_(DefaultPath()) {}

BarredGames::BarredGames(std::string path) : path_(std::move(path)) {}

std::string BarredGames::DefaultPath() {
  const std::string folder = platform::UserConfigFolder();
  // An empty path stands for "no config folder": Read then reports the list as unreadable and Edit
  // refuses to save.
  if (folder.empty()) return {};
  // Trimmed first, so a folder given with a trailing separator does not lead to a doubled one.
  return platform::TrimHostSeparators(folder) + platform::kHostSeparator + "plexor" +
         platform::kHostSeparator + "barred-games";
}

BarredRead BarredGames::Read() const {
  if (path_.empty()) return Unreadable(ERROR_PATH_NOT_FOUND, path_);
  std::string text;
  const WinError code = platform::ReadHostFile(path_, kMaxListBytes, text);
  // No file yet is no error: the result has no ids and no problem text.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return BarredRead{};
  if (code != ERROR_SUCCESS) return Unreadable(code, path_);
  return ParseBarredList(text, path_);
}

// Adds `bar` to the list and removes `allow` from it. The result names only real changes: barring
// an id already listed, or allowing one that is not, leaves no trace in `barred` or `allowed`.
BarredEdit BarredGames::Edit(const std::set<uint32_t>& bar, const std::set<uint32_t>& allow,
                             std::chrono::milliseconds lock_wait) const {
  if (path_.empty()) return NotSaved(Unreadable(ERROR_PATH_NOT_FOUND, path_).problem);
  const std::u16string not_saved = u"禁止同步列表" + Quoted(path_) + u"未能保存: ";
  // Done before locking and reading, so that the first save works when the folder does not exist
  // yet. A path without a folder part skips this.
  if (const std::string folder = FolderPart(path_); !folder.empty()) {
    if (WinError code = platform::CreateHostDirectoryTree(folder); code != ERROR_SUCCESS)
      return NotSaved(not_saved + CodeText(code));
  }
  // Stays in scope to the end of the function, so reading, merging and replacing happen as one
  // step towards other programs that take the same lock.
  platform::HostFileLock lock;
  if (WinError code = lock.Lock(LockPath(), lock_wait); code != ERROR_SUCCESS) {
    return NotSaved(not_saved + (code == ERROR_LOCK_VIOLATION
                                     ? std::u16string(u"另一个程序正在修改它")
                                     : CodeText(code)));
  }
  // Read under the lock: what another program saved a moment ago counts.
  BarredRead read = Read();
  if (read.status == BarredRead::Status::kUnreadable) {
    // Its ids may only be out of reach for now: a list written over it would lose them.
    return NotSaved(read.problem + u"，未作修改");
  }
  BarredEdit edit;
  edit.ids = read.ids;
  // An id in both sets stays barred. With 5 and 7 listed, bar {7, 9} and allow {5, 7}: 5 is
  // removed, 7 is skipped here and already present below, 9 is added. The list becomes {7, 9},
  // `allowed` {5} and `barred` {9}.
  for (uint32_t id : allow)
    if (bar.count(id) == 0 && edit.ids.erase(id) > 0) edit.allowed.insert(id);
  for (uint32_t id : bar)
    if (edit.ids.insert(id).second) edit.barred.insert(id);
  // A damaged list can still be saved, so a problem text may come together with `saved`.
  edit.problem = read.problem;
  if (edit.barred.empty() && edit.allowed.empty()) {
    edit.saved = true;  // nothing to change: the file stays as it is
    return edit;
  }
  const WinError code =
      platform::ReplaceHostFile(path_, FormatBarredList(edit.ids, read.bad_texts));
  // The ids returned are those from before the merge, since the change did not reach the file.
  if (code != ERROR_SUCCESS) return NotSaved(not_saved + CodeText(code), read.ids);
  edit.saved = true;
  return edit;
}

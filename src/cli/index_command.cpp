// plexor-cli index: create, show and verify the index of a game folder (a host path)
// through the index library.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/index_tools.h"
#include "cli/terminal.h"
#include "game/sync_data.h"
#include "index/index_library.h"
#include "index/library_reference.h"
#include "zarquin/host_text.h"
#include "zarquin/zarquin.h"

namespace cli {
namespace {

// Writes the high half of each byte first, two lowercase digits a byte: 0x0a gives "0a", and the
// 16-byte stamp gives 32 characters.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// One library reference and at most one index opened through the entry points.
class OpenedIndex {
 public:
  OpenedIndex() : entry_(IndexLibrary()) {}
  // Closes through the library's own entry point, so this must run before the library reference is
  // dropped. It does: the object is a local of Create or Show, and RunIndex holds the reference
  // around both.
  ~OpenedIndex() {
    if (index_ != nullptr) entry_.close_torrent(index_);
  }
  // A copy would hold the same index pointer, and both destructors would close it.
  OpenedIndex(const OpenedIndex&) = delete;
  OpenedIndex& operator=(const OpenedIndex&) = delete;
  const IndexLibraryEntryPoints& entry() const { return entry_; }

  // Opens and fully checks the index file; says why not and returns null on failure.
  zarquin::TorrentIndex* Open(const std::string& path) {
    uint32_t rc = entry_.open_torrent(zarquin::HostToUtf16(path).c_str(), &index_);
    if (rc == 0) {
      // An index that opens but fails its check is closed at once and the pointer cleared, so that
      // the destructor does not close it a second time. The code from Verify is kept for the
      // message below.
      rc = index_->Verify();
      if (rc != 0) {
        entry_.close_torrent(index_);
        index_ = nullptr;
      }
    }
    if (rc != 0) {
      SayIndexUnusable(path, rc);
      return nullptr;
    }
    // The index stays owned by this object: callers use the pointer while the object lives and do
    // not close it.
    return index_;
  }

 private:
  IndexLibraryEntryPoints entry_;  // taken while the caller's reference is held
  zarquin::TorrentIndex* index_ = nullptr;
};

void PrintSummary(zarquin::TorrentIndex* index, const std::string& path) {
  uint8_t stamp[16] = {};
  index->GetStamp(stamp);
  std::vector<std::vector<std::u16string>> rows;
  auto row = [&rows](const char16_t* label, const std::string& value) {
    rows.push_back({label, zarquin::HostToUtf16(value)});
  };
  rows.push_back({u"索引文件", zarquin::HostToUtf16(path)});
  row(u"游戏编号", std::to_string(index->GetGameId()));
  row(u"标记", Hex(stamp, 16));
  row(u"格式版本", std::to_string(index->GetFormatVersion()));
  row(u"文件夹", std::to_string(index->GetFolderCount()));
  row(u"文件", std::to_string(index->GetFileCount()));
  row(u"块", std::to_string(index->GetTotalBlocks()) + " (内联 " +
                 std::to_string(index->GetInlineBlockCount()) + ")");
  row(u"字节", std::to_string(index->GetTotalBytes()) + " (" + Mib(index->GetTotalBytes()) +
                   " MiB)");
  row(u"索引大小", std::to_string(index->GetFileBytes()));
  PrintTable(stdout, rows);
}

// What the index commands take from the command line.
struct IndexArgs {
  std::string folder;
  bool tor = false;        // show, verify
  // Kept as text so that CheckIndexArgs can tell an id that was left out from one that is
  // unusable, and can quote the latter in its message.
  std::string game_id;     // create, as given
  uint64_t id = 0;         // create, checked
};

// Refuses the words no option took (an unknown option, or a second folder), a missing
// folder, and for create a missing or unusable game id.
bool CheckIndexArgs(const std::vector<std::string>& extras, bool create, IndexArgs& args,
                    std::string& error) {
  // Only the first leftover word is reported: "--foo" gives "unknown option --foo", while a second
  // path gives "one folder only". This comes before the folder check, so a mistyped option is
  // named even when the folder is missing too.
  if (!extras.empty()) {
    const std::string& word = extras.front();
    error = !word.empty() && word[0] == '-' ? "unknown option " + word : "one folder only";
    return false;
  }
  if (args.folder.empty()) {
    error = "missing FOLDER";
    return false;
  }
  // Show and verify have no id to check; theirs stays 0 and is not read.
  if (!create) return true;
  if (args.game_id.empty()) {
    error = "missing --game-id N";
    return false;
  }
  // A game entry carries a 32-bit id: a larger one would name another game or none.
  uint32_t id = 0;
  if (!ParseGameId(args.game_id, id)) {
    error = "--game-id must be a whole number from 1 to 4294967295, not '" + args.game_id + "'";
    return false;
  }
  args.id = id;
  return true;
}

// The context is the ProgressLine whose address Create puts in the options, so that object has to
// outlive the create_torrent_ex call.
uint32_t CreateProgress(void* context, uint64_t done, uint64_t total) {
  static_cast<ProgressLine*>(context)->Update(done, total);
  return 0;
}

// Writes the index, then opens and checks the new .fpt before reporting success, so the summary
// shows what can be read back from disk rather than what was meant to be written.
int Create(const IndexArgs& args) {
  OpenedIndex opened;
  ProgressLine progress("创建索引");
  // Zeroed so that it reads as an empty string when the call names no path; the message then
  // leaves out the ": " before it. Its capacity, 4096 units, goes into the options and must match
  // the array.
  char16_t at_fault[4096] = {};
  ZqCreateOptions options{sizeof(ZqCreateOptions), ~0u, CreateProgress, &progress, at_fault,
                          4096, 0};
  uint32_t rc = opened.entry().create_torrent_ex(zarquin::HostToUtf16(args.folder).c_str(),
                                                  args.id, &options);
  // Ends the progress line first, so that the error or the table starts on a line of its own.
  progress.End();
  if (rc != 0) {
    std::fprintf(stderr, "%s: 创建索引失败 %s%s%s\n", ShownHost(args.folder).c_str(),
                 CodeText(rc).c_str(), at_fault[0] != 0 ? ": " : "", Shown(at_fault).c_str());
    return kExitFailed;
  }
  std::string fpt = IndexFile(args.folder, ".fpt");
  zarquin::TorrentIndex* index = opened.Open(fpt);
  if (index == nullptr) return kExitFailed;
  PrintSummary(index, fpt);
  return kExitOk;
}

int Show(const IndexArgs& args) {
  OpenedIndex opened;
  std::string path = IndexFile(args.folder, args.tor ? ".tor" : ".fpt");
  zarquin::TorrentIndex* index = opened.Open(path);
  if (index == nullptr) return kExitFailed;
  PrintSummary(index, path);
  return kExitOk;
}

enum class Action { kCreate, kShow, kVerify };

// Checks the words before loading the library, so a usage error returns kExitUsage even where the
// library cannot load.
int RunIndex(Action action, IndexArgs& args, const std::vector<std::string>& extras) {
  const char* name = action == Action::kCreate ? "create" : action == Action::kShow ? "show"
                                                                                     : "verify";
  std::string error;
  if (!CheckIndexArgs(extras, action == Action::kCreate, args, error)) {
    std::fprintf(stderr, "plexor-cli index %s: %s\n", name, ShownHost(error).c_str());
    return kExitUsage;
  }
  // Lives until the function returns, so the library stays loaded through whichever action the
  // switch runs.
  IndexLibraryReference library;
  if (!library.loaded()) {
    SayLibraryFailed("index");
    return kExitFailed;
  }
  switch (action) {
    case Action::kCreate: return Create(args);
    case Action::kShow: return Show(args);
    case Action::kVerify: return VerifyFolder(args.folder, args.tor);
  }
  return kExitFailed;
}

}  // namespace

void AddIndexCommands(CLI::App& app, CommandRuns& runs) {
  CLI::App* index = app.add_subcommand("index", "create, show or verify a game folder's index");
  index->require_subcommand(0, 1);
  // Reached when no subcommand follows "index", which the minimum of 0 above lets through the
  // parser. Leftover words are ignored here: "index foo" gets the same message as "index" alone.
  runs[index] = [](const std::vector<std::string>&) {
    std::fprintf(stderr, "plexor-cli index: expected create, show or verify\n");
    return kExitUsage;
  };
  struct Sub {
    const char* name;
    const char* description;
    Action action;
  } subs[] = {
      {"create", "write FOLDER's index (.tor and .fpt)", Action::kCreate},
      {"show", "check the index; id, stamp and counts", Action::kShow},
      {"verify", "check the files on disk against the index", Action::kVerify},
  };
  for (const Sub& sub : subs) {
    // CLI11 writes the parsed values into these fields after this function has returned. The run
    // function shares ownership, so they last as long as its entry in runs; each subcommand has
    // its own set.
    auto args = std::make_shared<IndexArgs>();
    CLI::App* command = index->add_subcommand(sub.name, sub.description);
    // Not marked as required, so a missing folder passes the parser and CheckIndexArgs refuses it.
    command->add_option("FOLDER", args->folder, "the game folder (a host path)");
    // Each option exists only where it has a meaning: "show --game-id 5" leaves "--game-id" among
    // the extras, and CheckIndexArgs calls it unknown.
    if (sub.action == Action::kCreate)
      command->add_option("--game-id", args->game_id, "the game's id, 1 to 4294967295")
          ->type_name("N");
    else
      command->add_flag("--tor", args->tor, "the .tor index instead of the .fpt");
    // The action is copied, because sub refers to an array that is gone by the time the command
    // runs.
    runs[command] = [action = sub.action, args](const std::vector<std::string>& extras) {
      return RunIndex(action, *args, extras);
    };
  }
}

}  // namespace cli

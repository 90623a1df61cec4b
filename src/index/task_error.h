// The exceptions that end a game's sync: a stop (TaskStop: the game ends Cancelled) or a
// failure with its text (TaskError: the game ends Failed).
//
// Every failure text of the engine is made by one factory below (task_error.cpp holds them
// together), so a text is written once and reads the same wherever it arises.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/win_types.h"

class TaskException : public std::exception {
 public:
  explicit TaskException(std::u16string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return "sync task ended"; }

  std::u16string message;
};

struct TaskStop : TaskException {
  TaskStop() : TaskException(std::u16string()) {}
};

struct TaskError : TaskException {
  explicit TaskError(std::u16string text) : TaskException(std::move(text)) {}

  using Text = std::u16string_view;

  // Indexes.
  static TaskError OpenIndex(WinError code);                // the source's index
  static TaskError CompareIndex(WinError code);             // the comparison with the target
  // The new index onto the target: `code` as the copy gives it, `cause` (when not 0) the
  // failure behind it (a full disk, ...), shown after it.
  static TaskError CopyIndex(WinError code, WinError cause = 0);
  static TaskError CorruptIndex(Text game_path);            // the scan: an unusable index
  static TaskError GameIdOutOfRange(uint64_t id, Text game_path);
  static TaskError BadIndexPath(Text path);                 // a path the index may not hold
  static TaskError UnreadableIndexEntry(uint64_t number);
  // The index library did not load (see IndexLibraryMissingText).
  static TaskError LoadLibrary(WinError code, Text loader_text);
  // The target game folder.
  static TaskError TargetIsLink(Text target);
  static TaskError TargetBusy(Text target);                 // another sync holds it
  static TaskError LockTarget(Text target, WinError code);
  static TaskError LockUnsupported(Text target);          // its file system takes no lock
  static TaskError TargetFolderChanged(Text target);      // renamed or replaced meanwhile
  static TaskError DriveMissing(char16_t letter);         // gone, or another disk there
  static TaskError CreateFolder(Text path, WinError code);
  static TaskError CreateFolders();
  static TaskError NameClash(Text a, Text b);               // names the target cannot tell apart
  // The game needs more room on its target drive (`drive`, "T:") than it has free; the
  // sizes as the front ends write them (FormatBytes in game/units.h).
  static TaskError DiskFull(Text drive, std::string_view needed, std::string_view available);
  // A write that failed for want of room (ERROR_DISK_FULL): `failure`'s text first, then
  // the target drive and what it has free now.
  static TaskError NoRoomLeft(const TaskError& failure, Text drive, std::string_view available);
  static TaskError ListObsolete(WinError code);             // the dry run's list of deletions
  static TaskError DeleteObsolete(Text path, WinError code);
  // Files and blocks.
  static TaskError ReadFile(Text name, WinError code);
  static TaskError SourceSizeChanged(Text name, uint64_t size);
  static TaskError ReadBlock(Text name);
  // A block read from the source does not match its digest: the source changed after its
  // index was made, and the text says to make the index again.
  static TaskError BlockCheck(Text name);
  static TaskError WriteTarget(Text path, WinError code);
  static TaskError WriteBlock(Text name);
  static TaskError OutOfMemory(uint64_t bytes, WinError code);
  // A standard exception's text, or one for an exception without any.
  static TaskError Unexpected(Text text = {});
};

// The refusal of a run whose games need more room on the target drive `drive` ("T:") than
// it has free, before anything is written; sizes as for TaskError::DiskFull.
std::u16string RunShortOfSpaceText(std::u16string_view drive, std::string_view needed,
                                   std::string_view available);

// The index library did not load: every text that says so is made here, beside
// TaskError::LoadLibrary (the sync manager's, with the code and the loader's text). A window
// program says it in a box before it ends, with where to run it from; plexor-cli with the
// loader's text.
std::u16string IndexLibraryMissingText();
std::u16string IndexLibraryFailedText(std::u16string_view loader_text);

// The warning (not a failure) of a target that keeps no attributes for a file.
std::u16string AttributesDroppedWarning(std::u16string_view name);

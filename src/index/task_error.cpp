/*
 * Builds the Chinese texts shown when a game's sync fails, the index library does not load or a
 * target has a shortcoming. Each TaskError factory formats its arguments, often with
 * ErrorText(code), into one message and returns the exception by value; throwing it is left to the
 * caller. The free functions at the end return plain strings for places that need a text without
 * an exception. The small helpers at the top keep joined texts on one line and the library
 * messages alike.
 */
#include "index/task_error.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "platform/errors.h"
#include "platform/text.h"

namespace {
// `text` without the line break it may end with, for a text that goes on after it.
std::u16string Inline(std::u16string text) {
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  // Only trailing breaks go: "full\r\n" loses '\n', then '\r', and a text made of breaks alone
  // ends up empty.
  return text;
}
std::u16string InlineErrorText(WinError code) { return Inline(ErrorText(code)); }

// The head of every text that says the index library `library` did not load.
std::u16string LibraryNotLoaded(std::u16string_view library) {
  // Gives a head such as "加载 zarquin64.dll 失败" with no punctuation after it; each caller adds its
  // own continuation.
  return fmt::format(u"加载 {} 失败", library);
}
}  // namespace

TaskError TaskError::OpenIndex(WinError code) {
  return TaskError(fmt::format(u"打开索引文件:({:d}){}", code, ErrorText(code)));
}
TaskError TaskError::CompareIndex(WinError code) {
  return TaskError(fmt::format(u"对比索引文件:({:d}){}", code, ErrorText(code)));
}
TaskError TaskError::CopyIndex(WinError code, WinError cause) {
  // A cause equal to the code would print the same error twice, so it is treated like no cause.
  if (cause == 0 || cause == code)
    return TaskError(fmt::format(u"复制索引文件失败:({:d}){}", code, ErrorText(code)));
  // The first error text is stripped because the cause follows on the same line; the last one ends
  // the message and keeps its ending.
  return TaskError(fmt::format(u"复制索引文件失败:({:d}){} 原因:({:d}){}", code,
                               InlineErrorText(code), cause, ErrorText(cause)));
}
TaskError TaskError::CorruptIndex(Text game_path) {
  return TaskError(fmt::format(u"索引文件已损坏:[{}]", game_path));
}
TaskError TaskError::GameIdOutOfRange(uint64_t id, Text game_path) {
  return TaskError(fmt::format(u"游戏编号{}超出范围:[{}]", id, game_path));
}
TaskError TaskError::BadIndexPath(Text path) {
  return TaskError(fmt::format(u"索引中的路径无效:[{}]", path));
}
TaskError TaskError::UnreadableIndexEntry(uint64_t number) {
  // TorrentFile::ReadEntries passes its loop index, so the first entry is reported as 0.
  return TaskError(fmt::format(u"索引文件条目{:d}无法读取", number));
}
TaskError TaskError::LoadLibrary(WinError code, Text loader_text) {
  // The code only tells a missing module (126) from a missing entry point (127), so the loader's
  // text is added for the detail.
  return TaskError(fmt::format(u"{}({}): {}", LibraryNotLoaded(u"zarquin dll"), code, loader_text));
}
TaskError TaskError::TargetIsLink(Text target) {
  return TaskError(fmt::format(u"目标文件夹[{}]是符号链接", target));
}
TaskError TaskError::TargetBusy(Text target) {
  return TaskError(fmt::format(u"目标游戏正在被另一个同步使用:[{}]", target));
}
TaskError TaskError::LockTarget(Text target, WinError code) {
  return TaskError(fmt::format(u"锁定目标文件夹[{}]:{}", target, ErrorText(code)));
}
TaskError TaskError::LockUnsupported(Text target) {
  return TaskError(fmt::format(
      u"目标盘不支持文件锁，无法确保只有一个同步在写这个游戏:[{}]", target));
}
TaskError TaskError::TargetFolderChanged(Text target) {
  return TaskError(fmt::format(u"目标游戏文件夹在同步中被移走或替换:[{}]", target));
}
TaskError TaskError::DriveMissing(char16_t letter) {
  // The letter goes in as a one-character string so that it prints as text: 'E' gives [E:].
  return TaskError(fmt::format(u"驱动器[{}:]不存在或已换成另一块磁盘，请检查后重新扫描",
                               std::u16string(1, letter)));
}
TaskError TaskError::CreateFolder(Text path, WinError code) {
  return TaskError(fmt::format(u"创建文件夹[{}]:{}", path, ErrorText(code)));
}
TaskError TaskError::CreateFolders() { return TaskError(u"在目标路径中创建文件夹失败"); }
TaskError TaskError::NameClash(Text a, Text b) {
  // Both names are shown in full, since they may differ in no more than one letter's case, as
  // "A.txt" and "a.txt" do.
  return TaskError(fmt::format(u"目标盘上名称仅大小写不同的两项无法共存:[{}] [{}]", a, b));
}
TaskError TaskError::DiskFull(Text drive, std::string_view needed, std::string_view available) {
  // The sizes arrive as finished UTF-8 text, units included, and are only converted to fit the
  // UTF-16 message.
  return TaskError(fmt::format(u"磁盘空间不足: 目标盘 {} 需要 {}, 可用 {}", drive,
                               platform::FromUtf8(needed), platform::FromUtf8(available)));
}
TaskError TaskError::NoRoomLeft(const TaskError& failure, Text drive, std::string_view available) {
  // Inline works on a copy, so `failure` keeps its message. Without it, a line break from
  // ErrorText would split the drive and free space from the failure they explain.
  return TaskError(fmt::format(u"{} 目标盘 {} 空间不足, 可用 {}", Inline(failure.message), drive,
                               platform::FromUtf8(available)));
}
TaskError TaskError::ListObsolete(WinError code) {
  // Shares its opening words with DeleteObsolete but has no single path to name, so it shows the
  // numeric code instead.
  return TaskError(fmt::format(u"删除多余文件:({:d}){}", code, ErrorText(code)));
}
TaskError TaskError::DeleteObsolete(Text path, WinError code) {
  return TaskError(fmt::format(u"删除多余文件[{}]失败:{}", path, ErrorText(code)));
}
TaskError TaskError::ReadFile(Text name, WinError code) {
  return TaskError(fmt::format(u"读文件[{}]:{}", name, ErrorText(code)));
}
TaskError TaskError::SourceSizeChanged(Text name, uint64_t size) {
  // The number shown is the size that disagrees with the index; the index's own value is not
  // printed.
  return TaskError(fmt::format(u"文件[{}]大小{}与索引不符", name, size));
}
TaskError TaskError::ReadBlock(Text name) {
  return TaskError(fmt::format(u"读数据块错误:[{}]", name));
}
TaskError TaskError::BlockCheck(Text name) {
  return TaskError(fmt::format(
      u"数据块校验错误:[{}] 源文件在索引生成后被改动过，请重新生成该游戏的索引。", name));
}
TaskError TaskError::WriteTarget(Text path, WinError code) {
  return TaskError(fmt::format(u"写目标文件[{}]:{}", path, ErrorText(code)));
}
TaskError TaskError::WriteBlock(Text name) {
  return TaskError(fmt::format(u"写数据块错误:[{}]", name));
}
TaskError TaskError::OutOfMemory(uint64_t bytes, WinError code) {
  // The size is printed as a raw byte count, unlike the formatted sizes in DiskFull.
  return TaskError(fmt::format(u"分配内存[{}]失败: ({}), {}", bytes, code, ErrorText(code)));
}
TaskError TaskError::Unexpected(Text text) {
  // Never empty, so that no task ends with its entry still Comparing or Syncing.
  return TaskError(text.empty() ? std::u16string(u"同步时发生未知错误") : std::u16string(text));
}

std::u16string RunShortOfSpaceText(std::u16string_view drive, std::string_view needed,
                                   std::string_view available) {
  // The arguments follow the order of the text, not of the parameters: the drive comes first in
  // the signature but last in the message.
  return fmt::format(u"目标盘空间不足: 需要 {}, 可用 {} ({})", platform::FromUtf8(needed),
                     platform::FromUtf8(available), drive);
}

std::u16string AttributesDroppedWarning(std::u16string_view name) {
  // Returned as a string because throwing a TaskError would end the game's sync over a lost
  // attribute.
  return fmt::format(u"目标盘无法保存文件[{}]的属性", name);
}

std::u16string IndexLibraryMissingText() {
  // The window programs name the library as it is known on the café's machines.
  return LibraryNotLoaded(u"zarquin64.dll") + u"！请在Quillon目录下运行。\r\n点击[确定]退出程序。";
}

std::u16string IndexLibraryFailedText(std::u16string_view loader_text) {
#ifdef _WIN32
  constexpr std::u16string_view kLibraryFile = u"zarquin64.dll";
#else
  constexpr std::u16string_view kLibraryFile = u"zarquin64.so";
#endif
  // The view is copied into a string because operator+ does not generally join a string and a
  // view.
  return LibraryNotLoaded(kLibraryFile) + u": " + std::u16string(loader_text);
}

/*
 * Builds index file paths, turns codes and byte counts into text, and draws the progress line of
 * long runs. A ProgressLine decides once, when made, whether stderr is a terminal; Update then
 * draws over the same line until End breaks it, which callers do before printing anything else.
 */
#include "cli/index_tools.h"

#include <cstdio>

#include "cli/terminal.h"
#include "index/index_folder.h"
#include "platform/errors.h"
#include "platform/host_path.h"
#include "platform/text.h"

namespace cli {
namespace {

constexpr uint64_t kProgressFloor = 64ull << 20;  // runs below this draw no progress line

}  // namespace

std::string IndexFile(const std::string& folder, const char* extension) {
  std::string base = platform::TrimHostSeparators(folder);
  // Reads the last character, so base must not be empty; CheckIndexArgs refuses an empty folder
  // earlier.
  if (!platform::IsHostSeparator(base.back())) base += platform::kHostSeparator;
  std::string name = platform::ToUtf8(kIndexFolderName);
  return base + name + platform::kHostSeparator + name + extension;
}

std::string CodeText(uint32_t code) {
  std::string text = Utf8(ErrorText(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "(" + std::to_string(code) + ")" + text;
}

std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1 << 20));
  return text;
}

void SayIndexUnusable(const std::string& path, uint32_t code) {
  std::fprintf(stderr, "%s: %s%s\n", ShownHost(path).c_str(),
               code == 1392 || code == 13 ? "索引文件已损坏或格式不符 " : "打开索引文件失败 ",
               CodeText(code).c_str());
}

ProgressLine::ProgressLine(const char* label) : label_(label), tty_(IsTerminal(stderr)) {}

void ProgressLine::Update(uint64_t done, uint64_t total) {
  if (!tty_ || total < kProgressFloor) return;
  auto now = std::chrono::steady_clock::now();
  // The first draw and the final one (done equal to total) skip the 200 ms wait, so a finished run
  // ends at 100%.
  if (drawn_ && done < total && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  drawn_ = true;
  // Counted from construction, so the speed shown is the average of the whole run, not of the last
  // interval.
  double seconds = std::chrono::duration<double>(now - start_).count();
  unsigned percent = static_cast<unsigned>(total == 0 ? 100 : done * 100 / total);
  std::fprintf(stderr, "\r%s %s %s/%s MiB %.0f MiB/s ", label_, ProgressBar(percent).c_str(),
               Mib(done).c_str(), Mib(total).c_str(),
               seconds > 0 ? static_cast<double>(done) / (1 << 20) / seconds : 0.0);
  std::fflush(stderr);
}

void ProgressLine::End() {
  if (drawn_) std::fprintf(stderr, "\n");
  // Lets the next Update draw at once, and keeps a second End from printing another line break.
  drawn_ = false;
}

}  // namespace cli

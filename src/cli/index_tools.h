// What the index commands (create, show, verify) share: where a host folder's index file
// lies, error codes as text, the message of an index that cannot be used, and the
// progress line of a long run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

// FOLDER/<index folder>/<index folder><extension>, for a host folder.
std::string IndexFile(const std::string& folder, const char* extension);
// "(1392)文件或目录损坏且无法读取。": the code and its text without the trailing line break.
std::string CodeText(uint32_t code);
// Bytes as MiB with one decimal.
std::string Mib(uint64_t bytes);
// Says on stderr why the index file at host path `path` cannot be used: damaged or of
// another format (codes 1392 and 13), else not opened.
void SayIndexUnusable(const std::string& path, uint32_t code);

// Checks the files of the host folder `folder` against its index (.tor when `tor`, else
// .fpt) and prints each difference; kExitOk when there is none.
int VerifyFolder(const std::string& folder, bool tor);

// The progress line on stderr: percent, bytes and speed, redrawn at most five times a
// second on a terminal, for runs of at least 64 MiB.
class ProgressLine {
 public:
  explicit ProgressLine(const char* label);
  void Update(uint64_t done, uint64_t total);
  // Ends the line drawn so far (a later Update starts a new one).
  void End();

 private:
  const char* label_;
  bool tty_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
};

}  // namespace cli

// A program run by a test with its stdout and stderr on pipes: the test reads both as they
// come, may stop the child or close its stdout, and finally waits for it. One form per
// system (child_process_posix.cpp, child_process_win32.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_code = -1;  // on Linux 128 + the signal when a signal ended the child
  std::string out, err;
};

class ChildProcess {
 public:
  // Starts `program` with `args` (each one word) and the test's environment plus
  // `extra_env` ("NAME=value"). A program that cannot start fails the test.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env = {});
  // Kills a child that was not waited for with Finish().
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads what the child writes until `done()` holds (true) or both streams ended (false).
  bool ReadUntil(const std::function<bool()>& done);
  // Waits for a file the child makes, reading its output meanwhile; false when the child
  // ended first.
  bool WaitForFile(const std::string& path);
  // Closes the read end of the child's stdout: its later writes find no reader.
  void CloseOut();
  // Reads to the end of both streams and waits for the child.
  ProcessResult Finish();

  // Ends the child at once, as a crash or a power cut would (SIGKILL, TerminateProcess).
  void Kill();

  // Linux: sends the signal. Windows: none exists; false there.
  bool Signal(int signal);

  std::string out, err;

 private:
  // Reads what is there without blocking longer than `wait_ms`; false when both ended.
  bool Pump(int wait_ms);
  bool Exited();

  intptr_t process_ = -1;  // pid or process handle
  intptr_t out_ = -1, err_ = -1;  // read ends: descriptors or pipe handles
  bool exited_ = false;
  int exit_code_ = -1;
  bool finished_ = false;
};

// Runs `program` with `args` to its end; its exit code and its output (stdout then stderr).
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extra_env = {});

// The name of a program built by this project as it lies on disk ("plexor-cli" on Linux,
// "plexor-cli.exe" on Windows).
std::string ProgramFile(const std::string& name);

// Waits `milliseconds` (for loops that wait for another process).
void PauseMs(int milliseconds);

}  // namespace testing_support

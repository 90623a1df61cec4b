/*
 * Starts a child with posix_spawn, collects its two output pipes through poll and reaps it with
 * waitpid. Pump does the reading: ReadUntil, WaitForFile and Finish loop over it, and a stream
 * that has ended is marked by -1. Finish drains both streams before it waits, since a child
 * blocked on a full pipe would not exit. Once exited_ is set, the pid is reaped or was never
 * valid, and it must not be used again.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extra_env) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the read ends out of the child, where they would still count as a reader
  // after CloseOut. The copies made by dup2 on 1 and 2 lack the flag and survive.
  EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // `extra_env` replaces what the test's environment holds of the same names.
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so an inherited "PAT=1" is not dropped for an extra "PATH=x".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extra_env) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) env_text.push_back(entry);
  }
  // These pointers refer to strings inside env_text, so they are taken only once it has stopped
  // growing.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0)
      << program;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, read cannot report the end of that stream and Finish would
  // hang.
  close(out_pipe[1]);
  close(err_pipe[1]);
  process_ = pid;
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  if (pid <= 0) {
    exited_ = finished_ = true;
  }
}

ChildProcess::~ChildProcess() {
  // A test that stopped half-way (a failed assertion) leaves no child behind to wait for.
  if (!finished_) {
    // The kill comes first because Finish reads to the end of both streams, which a running child
    // could hold open.
    Kill();
    Finish();
  }
  for (intptr_t fd : {out_, err_})
    if (fd >= 0) close(static_cast<int>(fd));
}

bool ChildProcess::Pump(int wait_ms) {
  std::vector<pollfd> fds;
  for (intptr_t fd : {out_, err_})
    if (fd >= 0) fds.push_back({static_cast<int>(fd), POLLIN, 0});
  if (fds.empty()) return false;
  // A timeout or an interrupted poll counts as still open; the caller simply tries again.
  if (poll(fds.data(), fds.size(), wait_ms) <= 0) return true;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    intptr_t& fd = p.fd == out_ ? out_ : err_;
    char buf[4096];
    ssize_t n = read(p.fd, buf, sizeof buf);
    // End of stream or a read error closes this side alone. The call still returns true; the next
    // one returns false if neither side is left.
    if (n <= 0) {
      close(p.fd);
      fd = -1;
      continue;
    }
    (&fd == &out_ ? out : err).append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool ChildProcess::Exited() {
  if (exited_) return true;
  int status = 0;
  if (waitpid(static_cast<pid_t>(process_), &status, WNOHANG) != process_) return false;
  exited_ = true;
  // A child ended by SIGKILL (9) gives 128 + 9 = 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ChildProcess::ReadUntil(const std::function<bool()>& done) {
  while (!done())
    if (!Pump(-1)) return false;
  return true;
}

bool ChildProcess::WaitForFile(const std::string& path) {
  struct stat st{};
  while (::stat(path.c_str(), &st) != 0) {
    if (Exited()) return false;
    // Reading here keeps the child from stalling on a full pipe before it makes the file.
    Pump(2);
  }
  return true;
}

void ChildProcess::CloseOut() {
  if (out_ >= 0) close(static_cast<int>(out_));
  out_ = -1;
}

ProcessResult ChildProcess::Finish() {
  while (Pump(-1)) {
  }
  if (!exited_) {
    int status = 0;
    waitpid(static_cast<pid_t>(process_), &status, 0);
    exited_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  finished_ = true;
  return {exit_code_, out, err};
}

void ChildProcess::Kill() {
  // After a failed start the pid is -1, which kill takes as every process it may signal; a reaped
  // pid may already belong to another process.
  if (!exited_) kill(static_cast<pid_t>(process_), SIGKILL);
}

bool ChildProcess::Signal(int signal) {
  return !exited_ && kill(static_cast<pid_t>(process_), signal) == 0;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extra_env) {
  return ChildProcess(program, args, extra_env).Finish();
}

std::string ProgramFile(const std::string& name) { return name; }

void PauseMs(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

}  // namespace testing_support

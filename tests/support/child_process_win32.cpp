/*
 * Runs a child through CreateProcessW and gathers its output by polling, because a read from an
 * anonymous pipe has no time limit. The constructor turns the UTF-8 words and environment into one
 * quoted wide command line and one block of NUL-ended entries. ReadUntil, WaitForFile and Finish
 * loop over Pump, which marks an ended stream by -1. Finish drains both streams before it waits,
 * since a child blocked on a full pipe would not exit. The process handle stays open until the
 * destructor, so the exit code can be read after the child has ended.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include "platform/win32/win.h"

namespace testing_support {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // With an explicit length no terminating NUL is counted, so n is exactly the size of the result.
  // This first call only measures.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One word of a command line as the C runtime's argument parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  // An empty word has to be written as "", or the child would get one argument fewer.
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');  // before the closing quote
  line += L'"';
}

// The test's environment with `extra` ("NAME=value") added, as CreateProcessW takes it; an
// entry of `extra` replaces the test's own of that name (names ignore case on Windows).
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::wstring block;
  std::vector<std::wstring> names;
  for (const std::string& e : extra) {
    const std::wstring entry = Wide(e);
    // The '=' is part of the name, so an extra "PATH=x" replaces "Path=..." but leaves
    // "PATHEXT=..." alone.
    names.push_back(entry.substr(0, entry.find(L'=') + 1));
    block += entry;
    block += L'\0';
  }
  wchar_t* strings = ::GetEnvironmentStringsW();
  // Each entry ends with a NUL, and an empty entry ends the list.
  for (const wchar_t* p = strings; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring_view entry(p);
    bool replaced = false;
    for (const std::wstring& name : names)
      replaced = replaced || (entry.size() >= name.size() &&
                              ::_wcsnicmp(entry.data(), name.c_str(), name.size()) == 0);
    if (replaced) continue;
    block += p;
    block += L'\0';
  }
  if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
  // This NUL, right after the one of the last entry, marks the end of the block.
  block += L'\0';
  return block;
}

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extra_env) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  EXPECT_TRUE(::CreatePipe(&out_read, &out_write, &inherit, 0));
  EXPECT_TRUE(::CreatePipe(&err_read, &err_write, &inherit, 0));
  // Only the write ends go to the child.
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const std::string& a : args) AppendQuoted(line, Wide(a));
  std::wstring environment = EnvironmentBlock(extra_env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // STARTF_USESTDHANDLES sets all three handles, so stdin must be given too; the child shares the
  // test's own.
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info{};
  // CreateProcessW may modify the command line, so it gets the writable buffer. The flag tells it
  // that the environment is wide text.
  BOOL started = ::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                                  &startup, &info);
  EXPECT_TRUE(started) << program << ": error " << ::GetLastError();
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  out_ = reinterpret_cast<intptr_t>(out_read);
  err_ = reinterpret_cast<intptr_t>(err_read);
  if (!started) {
    // With both flags set the destructor skips Kill and Finish, and an explicit Finish returns
    // exit code -1 without waiting.
    exited_ = finished_ = true;
    return;
  }
  ::CloseHandle(info.hThread);
  process_ = reinterpret_cast<intptr_t>(info.hProcess);
}

ChildProcess::~ChildProcess() {
  // A test that stopped half-way (a failed assertion) leaves no child behind to wait for.
  if (!finished_) {
    Kill();
    Finish();
  }
  for (intptr_t h : {out_, err_})
    if (h != -1) ::CloseHandle(AsHandle(h));
  if (process_ != -1) ::CloseHandle(AsHandle(process_));
}

bool ChildProcess::Pump(int wait_ms) {
  bool open = false, read_some = false;
  for (intptr_t* h : {&out_, &err_}) {
    if (*h == -1) continue;
    DWORD available = 0;
    // Peeking shows how much is there without blocking; ReadFile on an empty pipe would wait for
    // the child to write.
    if (!::PeekNamedPipe(AsHandle(*h), nullptr, 0, nullptr, &available, nullptr)) {
      ::CloseHandle(AsHandle(*h));  // the child closed its end
      *h = -1;
      continue;
    }
    open = true;
    if (available == 0) continue;
    char buf[4096];
    DWORD n = 0;
    if (::ReadFile(AsHandle(*h), buf, available < sizeof buf ? available : sizeof buf, &n,
                   nullptr) && n > 0) {
      (h == &out_ ? out : err).append(buf, n);
      read_some = true;
    }
  }
  // Sleeps only if nothing was read, and for 2 ms at most: -1 and 50 both give 2, 1 gives 1, and 0
  // returns at once. For -1 the caller's loop makes up the endless wait.
  if (open && !read_some && wait_ms != 0) ::Sleep(wait_ms < 0 || wait_ms > 2 ? 2 : wait_ms);
  return open;
}

bool ChildProcess::Exited() {
  if (exited_) return true;
  if (::WaitForSingleObject(AsHandle(process_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ::GetExitCodeProcess(AsHandle(process_), &code);
  exited_ = true;
  // Large codes turn negative here: 0xC0000005 becomes -1073741819.
  exit_code_ = static_cast<int>(code);
  return true;
}

bool ChildProcess::ReadUntil(const std::function<bool()>& done) {
  while (!done())
    if (!Pump(-1)) return false;
  return true;
}

bool ChildProcess::WaitForFile(const std::string& path) {
  std::wstring wide = Wide(path);
  while (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (Exited()) return false;
    // Emptying the pipes lets a talkative child get as far as making the file.
    Pump(2);
  }
  return true;
}

void ChildProcess::CloseOut() {
  if (out_ != -1) ::CloseHandle(AsHandle(out_));
  out_ = -1;
}

ProcessResult ChildProcess::Finish() {
  while (Pump(-1)) {
  }
  if (!exited_ && process_ != -1) {
    ::WaitForSingleObject(AsHandle(process_), INFINITE);
    // The wait yields no exit code; Exited fetches it and sets exited_.
    Exited();
  }
  finished_ = true;
  return {exit_code_, out, err};
}

void ChildProcess::Kill() {
  // 137 equals what the POSIX form reports after SIGKILL, so a test can expect the same code on
  // both systems.
  if (!exited_ && process_ != -1) ::TerminateProcess(AsHandle(process_), 137);
}

bool ChildProcess::Signal(int) { return false; }

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extra_env) {
  return ChildProcess(program, args, extra_env).Finish();
}

// CreateProcessW adds no extension to a program path passed as its first argument, so the name
// must carry it.
std::string ProgramFile(const std::string& name) { return name + ".exe"; }

void PauseMs(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace testing_support

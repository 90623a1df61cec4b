#include "platform/module.h"

#include "platform/errors.h"
// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {

void* LoadModule(const std::string& base, std::string& error) {
  // No extension: the loader adds ".dll", as the program's own folder is searched.
  HMODULE module = ::LoadLibraryW(win::Wide(base).c_str());
  if (module == nullptr) {
    DWORD code = ::GetLastError();
    error = "cannot load " + base + ".dll (error " + std::to_string(code) + ")";
    ::SetLastError(code);
  }
  return reinterpret_cast<void*>(module);
}

void* ModuleFunction(void* module, const char* name, std::string& error) {
  FARPROC f = ::GetProcAddress(static_cast<HMODULE>(module), name);
  if (f == nullptr)
    error = std::string("no entry point ") + name + " (error " + std::to_string(::GetLastError()) + ")";
  return reinterpret_cast<void*>(f);
}

}  // namespace platform

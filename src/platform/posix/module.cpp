/*
 * Loads shared libraries and looks up functions in them; a null result comes with a reason in
 * `error`, which success leaves untouched.
 */
#include "platform/module.h"

#include <dlfcn.h>

namespace platform {

void* LoadModule(const std::string& base, std::string& error) {
  std::string path = base + ".so";
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = dlerror();
    error = text ? text : "cannot load " + path;
  }
  return module;
}

void* ModuleFunction(void* module, const char* name, std::string& error) {
  void* f = dlsym(module, name);
  if (f == nullptr) {
    const char* text = dlerror();
    error = text ? text : std::string("no entry point ") + name;
  }
  return f;
}

}  // namespace platform

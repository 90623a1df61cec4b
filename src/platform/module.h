// Shared libraries loaded at run time (the index library): dlopen on Linux, LoadLibraryW on
// Windows.
#pragma once

#include <string>

namespace platform {

// Loads the library at host path `base`, given without its suffix: the system's own is
// added (".so" here; on Windows the loader adds ".dll"). Null on failure, with the
// system's reason in `error`.
void* LoadModule(const std::string& base, std::string& error);
// The address of the exported function `name`, or null with the reason in `error`.
void* ModuleFunction(void* module, const char* name, std::string& error);

}  // namespace platform

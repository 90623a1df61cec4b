// A reference on the index library for the run of one command.
#pragma once

#include <cstdio>

#include "cli/terminal.h"
#include "index/index_library.h"

namespace cli {

// Takes a reference for its life; when the library does not load, says why on stderr
// (naming `command`) and loaded() is false.
class LibraryReference {
 public:
  explicit LibraryReference(const char* command) : loaded_(LoadIndexLibrary() == 0) {
    if (!loaded_)
      std::fprintf(stderr, "plexor-cli %s: 加载 zarquin dll 失败: %s\n", command,
                   ShownHost(IndexLibraryLoadError()).c_str());
  }
  ~LibraryReference() {
    if (loaded_) ReleaseIndexLibrary();
  }
  LibraryReference(const LibraryReference&) = delete;
  LibraryReference& operator=(const LibraryReference&) = delete;
  bool loaded() const { return loaded_; }

 private:
  bool loaded_;
};

}  // namespace cli

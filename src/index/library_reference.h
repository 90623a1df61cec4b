// One reference on the index library, held for the life of the object: every holder of
// the library (a command, the window, an opened index) takes it this way.
#pragma once

#include "index/index_library.h"
#include "platform/win_types.h"

class IndexLibraryReference {
 public:
  // Loads the library or adds a reference (LoadIndexLibrary); when that fails, loaded() is
  // false, error() says why and nothing is given back at the end.
  IndexLibraryReference() : error_(LoadIndexLibrary()) {}
  ~IndexLibraryReference() {
    if (error_ == 0) ReleaseIndexLibrary();
  }
  IndexLibraryReference(const IndexLibraryReference&) = delete;
  IndexLibraryReference& operator=(const IndexLibraryReference&) = delete;

  bool loaded() const { return error_ == 0; }
  // 0, ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND; IndexLibraryLoadError() has the
  // loader's own text.
  WinError error() const { return error_; }

 private:
  const WinError error_;
};

// Loading the index library (zarquin64.so) at run time, with a reference count.
//
// One process-wide mutex guards the count and the entry points; calls through the entry
// points run outside it, from any thread, on a copy taken with IndexLibrary().
#pragma once

#include <string>

#include "platform/win_types.h"
#include "zarquin/zarquin.h"

struct IndexLibraryEntryPoints {
  decltype(&zq_open_torrent) open_torrent = nullptr;
  decltype(&zq_close_torrent) close_torrent = nullptr;
  decltype(&zq_decompress_torrent) decompress_torrent = nullptr;
  decltype(&zq_create_torrent) create_torrent = nullptr;
  decltype(&zq_create_torrent_ex) create_torrent_ex = nullptr;
  decltype(&zq_DeleteObsoleteFiles) delete_obsolete_files = nullptr;
  decltype(&zq_save_torrent) save_torrent = nullptr;
  decltype(&zq_save_torrent_ex) save_torrent_ex = nullptr;
  decltype(&zq_get_block_table) get_block_table = nullptr;
};

// Takes one reference: with a count above zero adds one; otherwise loads
// <program folder>/brenmoor64/zarquin64.so, else <program folder>/zarquin64.so, and looks
// up the nine entry points. A failed load or lookup leaves the count alone and returns
// ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND (the loader's text goes to the log).
WinError LoadIndexLibrary();
// Gives one reference back; at 0 the entry points are cleared (the module stays loaded).
void ReleaseIndexLibrary();
// A copy of the entry points (all null while no reference is held).
IndexLibraryEntryPoints IndexLibrary();
// The current reference count (for tests and diagnostics).
int IndexLibraryReferences();
// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();
// The loader's text of the last failed load, for messages.
std::string IndexLibraryLoadError();
// Host path of an engine path in the UTF-16 form the library's entry points take; empty
// when the drive table cannot resolve it.
std::u16string LibraryPath(const std::u16string& path);

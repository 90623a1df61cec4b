// The crashing process's own memory map, read inside the crash handler: the mappings of
// /proc/self/maps and the ELF images loaded among them with their GNU build ids. Everything
// lives in static storage and is read with async-signal-safe calls only. One thread (the
// one that writes the dump) uses it at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace app::crash {

struct Mapping {
  uint64_t start;
  uint64_t end;
  uint64_t offset;
  uint64_t inode;
  bool readable;
  const char* path;  // inside the map's text, not null-terminated
  size_t path_length;
};

struct LoadedImage {
  uint64_t base;
  uint64_t end;
  const char* path;  // inside the map's text, not null-terminated
  size_t path_length;
  uint8_t build_id[64];
  uint32_t build_id_size;  // 0: the image has no GNU build id note
};

// Reads /proc/self/maps and finds the ELF images in it; the image whose path is
// `exe_path` comes first. Replaces what an earlier call read.
void ReadProcessMap(const char* exe_path);

// The map's text as read (at most 2 MiB), for the dump's copy of it.
std::span<const char> ProcessMapText();
std::span<const LoadedImage> LoadedImages();

// True when [address, address + size) lies in readable mappings (adjacent ones may join).
bool IsReadable(uint64_t address, uint64_t size);

// The readable mapping that holds the stack at `rsp`. After a stack overflow the stack
// pointer has already moved below the stack into the guard area; the stack is then the
// mapping just above it (or above the guard page that holds it). Null when none is found.
const Mapping* StackMapping(uint64_t rsp);

}  // namespace app::crash

#include "platform/file_version.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/program_path.h"

namespace platform {
namespace {

// Reads `size` bytes at `offset`; false when the file is shorter.
bool ReadAt(std::ifstream& in, uint64_t offset, void* out, uint64_t size) {
  // An earlier short read leaves the stream in a failed state, in which seeking would fail too.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return in.gcount() == static_cast<std::streamsize>(size);
}

// Looks through one block of notes for the version note.
bool FindVersionInNotes(const std::vector<char>& notes, uint32_t (&version)[4]) {
  size_t pos = 0;
  auto align4 = [](size_t n) { return (n + 3) & ~size_t{3}; };
  while (pos + sizeof(Elf64_Nhdr) <= notes.size()) {
    Elf64_Nhdr header;
    std::memcpy(&header, notes.data() + pos, sizeof header);
    size_t name_at = pos + sizeof header;
    // Name and descriptor are each padded to four bytes: with pos 0, a 4-byte name and a 16-byte
    // descriptor, the name is at 12, the descriptor at 16 and the next note at 32.
    size_t desc_at = name_at + align4(header.n_namesz);
    size_t next = desc_at + align4(header.n_descsz);
    if (desc_at > notes.size() || next > notes.size() || next <= pos) return false;
    std::string_view name(notes.data() + name_at, header.n_namesz);
    // The stored name size counts the closing null, which would spoil the comparison.
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    if (header.n_type == kVersionNoteType && name == kVersionNoteOwner &&
        header.n_descsz == sizeof version) {
      std::memcpy(version, notes.data() + desc_at, sizeof version);
      return true;
    }
    pos = next;
  }
  return false;
}

bool ReadVersion(const std::string& path, uint32_t (&version)[4]) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Elf64_Ehdr ehdr;
  if (!ReadAt(in, 0, &ehdr, sizeof ehdr)) return false;
  if (std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0 || ehdr.e_ident[EI_CLASS] != ELFCLASS64 ||
      ehdr.e_ident[EI_DATA] != ELFDATA2LSB) {
    return false;
  }
  constexpr uint64_t kMaxNotes = 1 << 20;
  auto scan = [&](uint64_t offset, uint64_t size) {
    // The size comes from the file, so it is bounded (1 MiB) before memory is taken for it.
    if (size == 0 || size > kMaxNotes) return false;
    std::vector<char> notes(size);
    return ReadAt(in, offset, notes.data(), size) && FindVersionInNotes(notes, version);
  };
  // Section headers first (they survive in every linked file), then the note segments.
  if (ehdr.e_shentsize == sizeof(Elf64_Shdr)) {
    for (uint32_t i = 0; i < ehdr.e_shnum; ++i) {
      Elf64_Shdr shdr;
      // A table cut short ends only this loop; the program headers are still tried.
      if (!ReadAt(in, ehdr.e_shoff + uint64_t{i} * sizeof shdr, &shdr, sizeof shdr)) break;
      if (shdr.sh_type == SHT_NOTE && scan(shdr.sh_offset, shdr.sh_size)) return true;
    }
  }
  if (ehdr.e_phentsize == sizeof(Elf64_Phdr)) {
    for (uint32_t i = 0; i < ehdr.e_phnum; ++i) {
      Elf64_Phdr phdr;
      if (!ReadAt(in, ehdr.e_phoff + uint64_t{i} * sizeof phdr, &phdr, sizeof phdr)) break;
      if (phdr.p_type == PT_NOTE && scan(phdr.p_offset, phdr.p_filesz)) return true;
    }
  }
  return false;
}

}  // namespace

std::string FileVersionText(const std::string& path) {
  uint32_t version[4] = {};
  if (!ReadVersion(path, version)) return "0.0.0.0";
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

std::string OwnVersionText() { return FileVersionText(ExecutablePath()); }

}  // namespace platform

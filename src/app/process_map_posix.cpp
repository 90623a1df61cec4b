/*
 * Turns the text of /proc/self/maps into two static tables, the mappings and the ELF images among
 * them, and answers address questions from them. ReadProcessMap fills them in a fixed order: the
 * text, the mappings parsed from it, then the images picked from the mappings, whose build ids are
 * copied from memory once IsReadable has accepted the range. Paths in both tables point into the
 * text buffer, so the next read invalidates them. The lookups know only the last read; before it
 * no address has a mapping.
 */
#include "app/process_map_posix.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/signal_safe_text.h"

namespace app::crash {
namespace {

using signal_safe::ParseDecimal;
using signal_safe::ParseHex;
using signal_safe::SkipSpaces;

constexpr size_t kMapsCapacity = 2 * 1024 * 1024;
constexpr size_t kMaxMappings = 16384;
constexpr size_t kMaxImages = 2048;

char g_maps[kMapsCapacity];
size_t g_maps_size = 0;
Mapping g_mappings[kMaxMappings];
size_t g_mapping_count = 0;
LoadedImage g_images[kMaxImages];
size_t g_image_count = 0;

// Reads /proc/self/maps into g_maps and parses it into g_mappings.
void ReadMappings() {
  g_maps_size = 0;
  g_mapping_count = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // One read may return only part of the map, so this repeats until end of file, an error or a
  // full buffer. An interrupted read is tried again; what arrived before an error is kept and
  // parsed.
  while (g_maps_size < kMapsCapacity) {
    ssize_t n = read(fd, g_maps + g_maps_size, kMapsCapacity - g_maps_size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_maps_size += static_cast<size_t>(n);
  }
  close(fd);

  const char* p = g_maps;
  const char* end = g_maps + g_maps_size;
  while (p < end && g_mapping_count < kMaxMappings) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    // The parsers move p along the line, so their order must follow its fields: "1000-3000 r-xp
    // 2000 08:01 77 /lib/x" gives start 0x1000, end 0x3000, offset 0x2000, inode 77 and path
    // "/lib/x". The device numbers are parsed only to get past them.
    Mapping m{};
    uint64_t ignored;
    bool ok = ParseHex(p, line_end, m.start) && p < line_end && *p++ == '-' &&
              ParseHex(p, line_end, m.end);
    SkipSpaces(p, line_end);
    if (ok && line_end - p >= 4) {
      m.readable = p[0] == 'r';
      p += 4;
      SkipSpaces(p, line_end);
      ok = ParseHex(p, line_end, m.offset);
      SkipSpaces(p, line_end);
      ok = ok && ParseHex(p, line_end, ignored) && p < line_end && *p++ == ':' &&
           ParseHex(p, line_end, ignored);
      SkipSpaces(p, line_end);
      ok = ok && ParseDecimal(p, line_end, m.inode);
      SkipSpaces(p, line_end);
      m.path = p;
      m.path_length = static_cast<size_t>(line_end - p);
      if (ok) g_mappings[g_mapping_count++] = m;
    }
    // Continues from the line's end wherever parsing stopped, so a malformed line costs only
    // itself.
    p = line_end < end ? line_end + 1 : end;
  }
}

const Mapping* MappingAt(uint64_t address) {
  for (size_t i = 0; i < g_mapping_count; ++i) {
    if (address >= g_mappings[i].start && address < g_mappings[i].end) return &g_mappings[i];
  }
  return nullptr;
}

bool SamePath(const Mapping& a, const Mapping& b) {
  return a.path_length == b.path_length && std::memcmp(a.path, b.path, a.path_length) == 0;
}

// Copies the GNU build id of the ELF image loaded at `image.base` from memory.
void ReadBuildId(LoadedImage& image) {
  image.build_id_size = 0;
  if (!IsReadable(image.base, sizeof(Elf64_Ehdr))) return;
  Elf64_Ehdr ehdr;
  std::memcpy(&ehdr, reinterpret_cast<const void*>(image.base), sizeof ehdr);
  if (ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_phentsize != sizeof(Elf64_Phdr)) return;
  uint64_t phdrs = image.base + ehdr.e_phoff;
  if (!IsReadable(phdrs, uint64_t{ehdr.e_phnum} * sizeof(Elf64_Phdr))) return;
  const auto* ph = reinterpret_cast<const Elf64_Phdr*>(phdrs);
  // The first loadable segment starts the image; its address gives the load bias.
  uint64_t bias = image.base;
  for (uint32_t i = 0; i < ehdr.e_phnum; ++i) {
    if (ph[i].p_type == PT_LOAD) {
      // The page mask matches the mapping's aligned start. An image linked at 0x400000 and loaded
      // there gets bias 0; one linked at 0 gets its base.
      bias = image.base - (ph[i].p_vaddr & ~uint64_t{0xfff});
      break;
    }
  }
  for (uint32_t i = 0; i < ehdr.e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    uint64_t at = bias + ph[i].p_vaddr;
    uint64_t end = at + ph[i].p_memsz;
    if (!IsReadable(at, ph[i].p_memsz)) continue;
    while (at + sizeof(Elf64_Nhdr) <= end) {
      Elf64_Nhdr note;
      std::memcpy(&note, reinterpret_cast<const void*>(at), sizeof note);
      uint64_t name = at + sizeof note;
      // Name and descriptor are each padded to 4 bytes: after the 12-byte header, a name of 4 and
      // a descriptor of 20 put desc at at + 16 and next at at + 36.
      uint64_t desc = name + ((note.n_namesz + 3) & ~3u);
      uint64_t next = desc + ((note.n_descsz + 3) & ~3u);
      if (next > end || next <= at) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0 &&
          note.n_descsz <= sizeof image.build_id) {
        std::memcpy(image.build_id, reinterpret_cast<const void*>(desc), note.n_descsz);
        image.build_id_size = note.n_descsz;
        return;
      }
      at = next;
    }
  }
}

// The ELF images among the mappings; the executable first.
void CollectImages(const char* exe_path) {
  g_image_count = 0;
  for (size_t i = 0; i < g_mapping_count && g_image_count < kMaxImages; ++i) {
    const Mapping& m = g_mappings[i];
    // The order matters: the magic bytes are read only after the mapping has proved readable and
    // long enough.
    if (m.offset != 0 || m.inode == 0 || m.path_length == 0 || m.path[0] != '/' ||
        !m.readable || m.end - m.start < sizeof(Elf64_Ehdr) ||
        std::memcmp(reinterpret_cast<const void*>(m.start), ELFMAG, SELFMAG) != 0) {
      continue;
    }
    LoadedImage& image = g_images[g_image_count++];
    image = LoadedImage{};
    image.base = m.start;
    image.end = m.end;
    image.path = m.path;
    image.path_length = m.path_length;
    // Later mappings of the same file stretch the image to the end of the last one, gaps included.
    for (size_t j = i + 1; j < g_mapping_count; ++j) {
      if (g_mappings[j].inode == m.inode && SamePath(g_mappings[j], m)) image.end = g_mappings[j].end;
    }
    ReadBuildId(image);
  }
  size_t exe_length = signal_safe::Length(exe_path);
  // Starts at 1 because an executable at index 0 is already in place. The others keep their order:
  // a, b, exe, c becomes exe, a, b, c.
  for (size_t i = 1; i < g_image_count; ++i) {
    if (g_images[i].path_length == exe_length &&
        std::memcmp(g_images[i].path, exe_path, exe_length) == 0) {
      LoadedImage exe = g_images[i];
      for (size_t j = i; j > 0; --j) g_images[j] = g_images[j - 1];
      g_images[0] = exe;
      break;
    }
  }
}

}  // namespace

void ReadProcessMap(const char* exe_path) {
  ReadMappings();
  CollectImages(exe_path);
}

std::span<const char> ProcessMapText() { return {g_maps, g_maps_size}; }

std::span<const LoadedImage> LoadedImages() { return {g_images, g_image_count}; }

// Hops from mapping to mapping: with 0x1000-0x2000 and 0x2000-0x3000 readable, 0x1000 bytes at
// 0x1800 pass in two steps. A range that wraps around fails; an empty one passes.
bool IsReadable(uint64_t address, uint64_t size) {
  uint64_t end = address + size;
  if (end < address) return false;
  while (address < end) {
    const Mapping* m = MappingAt(address);
    if (m == nullptr || !m->readable) return false;
    address = m->end;
  }
  return true;
}

const Mapping* StackMapping(uint64_t rsp) {
  constexpr uint64_t kGuardReach = 1024 * 1024;
  const Mapping* m = MappingAt(rsp);
  if (m != nullptr && m->readable) return m;
  if (m != nullptr) rsp = m->end - 1;  // a guard page: the stack starts above it
  const Mapping* above = nullptr;
  for (size_t i = 0; i < g_mapping_count; ++i) {
    const Mapping& candidate = g_mappings[i];
    // Keeps the lowest mapping that starts within 1 MiB above rsp. If that one is unreadable the
    // result is null; no higher one is tried.
    if (candidate.start > rsp && candidate.start - rsp <= kGuardReach &&
        (above == nullptr || candidate.start < above->start)) {
      above = &candidate;
    }
  }
  return above != nullptr && above->readable ? above : nullptr;
}

}  // namespace app::crash

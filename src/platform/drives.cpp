#include "platform/drives.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/text.h"
#include "platform/thread_annotations.h"

namespace platform {
namespace {

SharedMutex g_mutex;
std::function<uint64_t(const std::u16string&)> g_free_bytes_override GUARDED_BY(g_mutex);
std::function<uint32_t(const std::u16string&)> g_sector_size_override GUARDED_BY(g_mutex);
std::map<char16_t, std::string> g_drives GUARDED_BY(g_mutex);

char16_t UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char16_t>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c);
  return 0;
}

std::string StripTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Mount-table fields escape spaces and the like as octal ("\040").
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        else v = v * 8 + (c - '0');
      }
      if (ok) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// "X=/dir": kMalformed or kRelativeFolder on failure (origin left empty).
DriveProblem ParseDriveSpec(const std::string& spec, char16_t& letter, std::string& dir) {
  DriveProblem problem;
  problem.value = spec;
  if (spec.size() < 3 || spec[1] != '=' || UpperLetter(spec[0]) == 0) {
    problem.kind = DriveProblem::Kind::kMalformed;
    return problem;
  }
  if (spec[2] != '/') {
    problem.kind = DriveProblem::Kind::kRelativeFolder;
    return problem;
  }
  letter = UpperLetter(spec[0]);
  dir = StripTrailingSlashes(spec.substr(2));
  return {};
}

}  // namespace

DriveTable& DriveTable::Instance() {
  static DriveTable table;
  return table;
}

void DriveTable::Set(std::map<char16_t, std::string> drives) {
  WriterLock lock(&g_mutex);
  g_drives = std::move(drives);
}

std::map<char16_t, std::string> DriveTable::Get() const {
  ReaderLock lock(&g_mutex);
  return g_drives;
}

std::optional<std::string> DriveTable::RootOf(char16_t letter) const {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
  ReaderLock lock(&g_mutex);
  auto it = g_drives.find(letter);
  if (it == g_drives.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> DriveTable::Resolve(std::u16string_view path) const {
  char16_t letter = DriveLetterOf(path);
  if (letter == 0) return std::nullopt;
  auto root = RootOf(letter);
  if (!root) return std::nullopt;
  std::vector<std::u16string_view> parts;
  size_t i = 2;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    std::u16string_view element = path.substr(start, i - start);
    if (element.empty() || element == u".") continue;
    if (element == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(element);
  }
  std::string host = *root;
  for (auto element : parts) {
    if (host.empty() || host.back() != '/') host.push_back('/');
    host += ToUtf8(element);
  }
  return host;
}

char16_t ParseDriveLetter(const std::string& value) {
  if (value.empty() || value.size() > 3) return 0;
  if (value.size() >= 2 && value[1] != ':') return 0;
  if (value.size() == 3 && value[2] != '\\' && value[2] != '/') return 0;
  return UpperLetter(value[0]);
}

DriveProblem ParseDriveMappings(const std::vector<std::string>& specs, const char* env_value,
                                std::map<char16_t, std::string>& table) {
  std::vector<std::string> items = specs;
  std::string origin = "--drive";
  if (specs.empty() && env_value != nullptr && *env_value != '\0') {
    origin = "PLEXOR_DRIVES";
    std::stringstream ss(env_value);
    std::string item;
    while (std::getline(ss, item, ';'))
      if (!item.empty()) items.push_back(item);
    if (items.empty()) return {DriveProblem::Kind::kNoMapping, origin, env_value, {}, 0};
  } else if (specs.empty()) {
    table = DrivesFromMountTable();
    return {};
  }
  std::map<char16_t, std::string> parsed, first_spec;
  for (const std::string& spec : items) {
    char16_t letter = 0;
    std::string dir;
    DriveProblem problem = ParseDriveSpec(spec, letter, dir);
    if (problem.kind == DriveProblem::Kind::kNone && parsed.count(letter))
      problem = {DriveProblem::Kind::kMappedTwice, {}, spec, first_spec[letter],
                 static_cast<char>(letter)};
    if (problem.kind != DriveProblem::Kind::kNone) {
      problem.origin = origin;
      return problem;
    }
    parsed[letter] = dir;
    first_spec[letter] = spec;
  }
  table = std::move(parsed);
  return {};
}

std::string DriveProblemText(const DriveProblem& problem) {
  switch (problem.kind) {
    case DriveProblem::Kind::kNone:
      return {};
    case DriveProblem::Kind::kMalformed:
      return problem.origin + ": malformed drive mapping '" + problem.value +
             "': expected X=/absolute/folder";
    case DriveProblem::Kind::kRelativeFolder:
      return problem.origin + ": malformed drive mapping '" + problem.value +
             "': the folder must be an absolute path";
    case DriveProblem::Kind::kMappedTwice:
      return problem.origin + ": drive " + problem.letter + " is mapped twice ('" +
             problem.value + "')";
    case DriveProblem::Kind::kNoMapping:
      return problem.origin + ": no drive mapping in '" + problem.value + "'";
  }
  return {};
}

DriveProblem ConfigureDrives(const std::vector<std::string>& specs, const char* env_value) {
  std::map<char16_t, std::string> table;
  DriveProblem problem = ParseDriveMappings(specs, env_value, table);
  if (problem.kind == DriveProblem::Kind::kNone) DriveTable::Instance().Set(std::move(table));
  return problem;
}

bool ConfigureDrives(const std::vector<std::string>& specs, const char* env_value,
                     std::string& error) {
  DriveProblem problem = ConfigureDrives(specs, env_value);
  error = DriveProblemText(problem);
  return problem.kind == DriveProblem::Kind::kNone;
}

std::u16string MapHostFolder(const std::string& host_folder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(host_folder, ec);
  if (ec) return {};
  std::string dir = StripTrailingSlashes(folder.string());
  WriterLock lock(&g_mutex);
  for (char16_t letter = u'Z'; letter >= u'A'; --letter) {
    if (g_drives.count(letter)) continue;
    g_drives[letter] = dir;
    return std::u16string{letter, u':', u'\\'};
  }
  return {};
}

void SetFreeBytesOverride(std::function<uint64_t(const std::u16string&)> probe) {
  WriterLock lock(&g_mutex);
  g_free_bytes_override = std::move(probe);
}

uint64_t FreeBytesOverride(const std::u16string& path, bool& used) {
  ReaderLock lock(&g_mutex);
  used = static_cast<bool>(g_free_bytes_override);
  return used ? g_free_bytes_override(path) : 0;
}

void SetSectorSizeOverride(std::function<uint32_t(const std::u16string&)> probe) {
  WriterLock lock(&g_mutex);
  g_sector_size_override = std::move(probe);
}

uint32_t SectorSizeOverride(const std::u16string& path, bool& used) {
  ReaderLock lock(&g_mutex);
  used = static_cast<bool>(g_sector_size_override);
  return used ? g_sector_size_override(path) : 0;
}

std::map<char16_t, std::string> DrivesFromMountTable() {
  static const char* kPseudo[] = {"proc", "sysfs", "devpts", "tmpfs", "devtmpfs", "cgroup",
                                  "cgroup2", "mqueue", "debugfs", "tracefs", "securityfs",
                                  "pstore", "bpf", "autofs", "hugetlbfs", "configfs",
                                  "fusectl", "binfmt_misc", "rpc_pipefs", "nsfs", "efivarfs",
                                  "ramfs", "squashfs", "overlay", "nfsd", "fuse.portal"};
  std::map<char16_t, std::string> table;
  table[u'C'] = "/";
  std::vector<std::string> mounts;
  std::ifstream in("/proc/self/mounts");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string source, point, type;
    if (!(fields >> source >> point >> type)) continue;
    point = UnescapeMountField(point);
    if (point == "/" || source.rfind("/dev/", 0) != 0) continue;
    if (std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo)) continue;
    if (std::find(mounts.begin(), mounts.end(), point) == mounts.end()) mounts.push_back(point);
  }
  std::sort(mounts.begin(), mounts.end());
  char16_t next = u'D';
  for (const auto& point : mounts) {
    if (next > u'Z') break;
    table[next++] = point;
  }
  return table;
}

}  // namespace platform

std::set<char16_t> DriveLetters() {
  std::set<char16_t> letters;
  for (const auto& [letter, dir] : platform::DriveTable::Instance().Get()) {
    struct stat st{};
    if (platform::sys::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) letters.insert(letter);
  }
  return letters;
}

namespace platform {
uint64_t FreeBytesOverride(const std::u16string& path, bool& used);
uint32_t SectorSizeOverride(const std::u16string& path, bool& used);
}

uint64_t FreeBytes(const std::u16string& path) {
  bool overridden = false;
  uint64_t forced = platform::FreeBytesOverride(path, overridden);
  if (overridden) return forced;
  auto root = platform::DriveTable::Instance().RootOf(platform::DriveLetterOf(path));
  if (!root) return 0;
  struct statvfs st{};
  if (platform::sys::statvfs(root->c_str(), &st) != 0) return 0;
  uint64_t available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  uint64_t free_total = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  return std::min(available, free_total);
}

uint32_t SectorSize(const std::u16string& path) {
  bool overridden = false;
  uint32_t forced = platform::SectorSizeOverride(path, overridden);
  if (overridden) return forced;
  auto root = platform::DriveTable::Instance().RootOf(platform::DriveLetterOf(path));
  if (!root) return 512;
  struct stat st{};
  if (platform::sys::stat(root->c_str(), &st) != 0) return 512;
  std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  for (const char* rel : {"/queue/logical_block_size", "/../queue/logical_block_size"}) {
    std::ifstream in("/sys/dev/block/" + dev + rel);
    uint32_t size = 0;
    if (in >> size && size >= 512 && size <= 65536 && (size & (size - 1)) == 0) return size;
  }
  return 512;
}

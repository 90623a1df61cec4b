#include "platform/drives.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "platform/paths.h"
#include "platform/host_path.h"
#include "platform/text.h"

namespace platform {
namespace {

std::shared_mutex g_mutex;
std::function<uint64_t(const std::u16string&)> g_free_bytes_override;  // guarded by g_mutex
std::function<uint32_t(const std::u16string&)> g_sector_size_override;  // guarded by g_mutex
std::map<char16_t, std::string> g_drives;  // guarded by g_mutex

char16_t UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char16_t>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c);
  return 0;
}

}  // namespace

DriveTable& DriveTable::Instance() {
  static DriveTable table;
  return table;
}

void DriveTable::Set(std::map<char16_t, std::string> drives) {
  std::unique_lock lock(g_mutex);
  g_drives = std::move(drives);
}

std::map<char16_t, std::string> DriveTable::Get() const {
  std::shared_lock lock(g_mutex);
  return g_drives;
}

std::optional<std::string> DriveTable::RootOf(char16_t letter) const {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
  std::shared_lock lock(g_mutex);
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
    if (host.empty() || !IsHostSeparator(host.back())) host.push_back(kHostSeparator);
    host += ToUtf8(element);
  }
  return host;
}

bool ParseDriveSpec(const std::string& spec, char16_t& letter, std::string& dir,
                    std::string& error) {
  if (spec.size() < 3 || spec[1] != '=' || UpperLetter(spec[0]) == 0) {
    error = "malformed drive mapping '" + spec + "': expected X=" + kAbsoluteFolderExample;
    return false;
  }
  letter = UpperLetter(spec[0]);
  dir = spec.substr(2);
  if (!IsAbsoluteHostPath(dir)) {
    error = "malformed drive mapping '" + spec + "': the folder must be an absolute path";
    return false;
  }
  dir = TrimHostSeparators(dir);
  return true;
}

bool ConfigureDrives(const std::vector<std::string>& specs, const char* env_value,
                     std::string& error) {
  std::map<char16_t, std::string> table;
  auto add = [&](const std::string& spec, const char* origin) {
    char16_t letter;
    std::string dir;
    if (!ParseDriveSpec(spec, letter, dir, error)) {
      error = std::string(origin) + ": " + error;
      return false;
    }
    if (table.count(letter)) {
      error = std::string(origin) + ": drive " + static_cast<char>(letter) +
              " is mapped twice ('" + spec + "')";
      return false;
    }
    table[letter] = dir;
    return true;
  };
  if (!specs.empty()) {
    for (const auto& spec : specs)
      if (!add(spec, "--drive")) return false;
  } else if (env_value != nullptr && *env_value != '\0') {
    std::stringstream ss(env_value);
    std::string item;
    while (std::getline(ss, item, ';')) {
      if (item.empty()) continue;
      if (!add(item, "PLEXOR_DRIVES")) return false;
    }
    if (table.empty()) {
      error = std::string("PLEXOR_DRIVES: no drive mapping in '") + env_value + "'";
      return false;
    }
  } else {
    table = SystemDrives();
  }
  DriveTable::Instance().Set(std::move(table));
  return true;
}

void SetFreeBytesOverride(std::function<uint64_t(const std::u16string&)> probe) {
  std::unique_lock lock(g_mutex);
  g_free_bytes_override = std::move(probe);
}

uint64_t FreeBytesOverride(const std::u16string& path, bool& used) {
  std::shared_lock lock(g_mutex);
  used = static_cast<bool>(g_free_bytes_override);
  return used ? g_free_bytes_override(path) : 0;
}

void SetSectorSizeOverride(std::function<uint32_t(const std::u16string&)> probe) {
  std::unique_lock lock(g_mutex);
  g_sector_size_override = std::move(probe);
}

uint32_t SectorSizeOverride(const std::u16string& path, bool& used) {
  std::shared_lock lock(g_mutex);
  used = static_cast<bool>(g_sector_size_override);
  return used ? g_sector_size_override(path) : 0;
}

}  // namespace platform

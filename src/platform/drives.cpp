/*
 * Turns engine paths such as "D:\a" into host paths through a process-wide table of drive letters,
 * and judges whether the disk behind a letter is still the one it was. Mappings are parsed and
 * checked first, then put in place as a whole by DriveTable::Set; lookups read the table under a
 * shared lock. Beside each letter's folder the code keeps the device that folder lay on, which
 * DrivePresent compares with the device found now and RememberDrive renews. Looks at the disk are
 * made without holding the table's lock, so the functions that store or judge their result
 * afterwards check that the mapping is still the same, or choose it under the lock.
 */
#include "platform/drives.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host_path.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/thread_annotations.h"
#include "zarquin/host_text.h"

namespace platform {
namespace {

// Guards g_drives and g_devices together, so that a folder and its recorded device change in one
// step.
SharedMutex g_mutex;
// The tests' answers to FreeBytes, with their own lock. Made on first use,
// not with the other globals: a test program may set them from a static initializer of
// its own, which can run before this file's globals are made (and would be wiped by them).
struct Overrides {
  SharedMutex mutex;
  std::function<uint64_t(const std::u16string&)> free_bytes GUARDED_BY(mutex);
};
Overrides& TestOverrides() {
  static Overrides overrides;
  return overrides;
}
// Keys are upper-case letters: lookups fold the letter they are given, so an entry under a
// lower-case key would not be found.
std::map<char16_t, std::string> g_drives GUARDED_BY(g_mutex);
// The device each drive's folder lay on when the table was set or first found it there.
std::map<char16_t, uint64_t> g_devices GUARDED_BY(g_mutex);

// The devices of the folders of `drives` that are there now.
std::map<char16_t, uint64_t> DevicesOf(const std::map<char16_t, std::string>& drives) {
  std::map<char16_t, uint64_t> devices;
  for (const auto& [letter, dir] : drives) {
    uint64_t device = 0;
    // A folder that is not there gets no entry, which lets DrivePresent adopt the device of its
    // first successful look.
    if (HostFolderDevice(dir, device)) devices[letter] = device;
  }
  return devices;
}

char16_t UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char16_t>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c);
  return 0;
}

// "X=DIR": kMalformed or kRelativeFolder on failure (origin left empty).
DriveProblem ParseDriveSpec(const std::string& spec, char16_t& letter, std::string& dir) {
  DriveProblem problem;
  problem.value = spec;
  // The length is tested first, so the two indexed characters exist; "D=" is refused here because
  // nothing follows the sign.
  if (spec.size() < 3 || spec[1] != '=' || UpperLetter(spec[0]) == 0) {
    problem.kind = DriveProblem::Kind::kMalformed;
    return problem;
  }
  if (!IsAbsoluteHostPath(spec.substr(2))) {
    problem.kind = DriveProblem::Kind::kRelativeFolder;
    return problem;
  }
  letter = UpperLetter(spec[0]);
  dir = TrimHostSeparators(spec.substr(2));
  return {};
}

}  // namespace

// The object holds no data of its own: its methods work on the globals above.
DriveTable& DriveTable::Instance() {
  static DriveTable table;
  return table;
}

void DriveTable::Set(std::map<char16_t, std::string> drives) {
  // Looked up before the lock is taken, so that a slow disk does not hold up threads resolving
  // paths.
  std::map<char16_t, uint64_t> devices = DevicesOf(drives);
  WriterLock lock(&g_mutex);
  g_drives = std::move(drives);
  g_devices = std::move(devices);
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
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
  std::string host;
  {
    ReaderLock lock(&g_mutex);
    auto it = g_drives.find(letter);
    if (it == g_drives.end()) return std::nullopt;
    host.reserve(it->second.size() + path.size() + 8);
    // Copied under the lock, so the rest of the path is built without it even if the table is
    // replaced meanwhile.
    host = it->second;
  }
  // The host path is built in place: each element appended after a separator, and ".."
  // cuts it back to where its element began (never into the drive's root). An element
  // holds no host separator (every '/' of the path separates), so the last one kept
  // begins at the last separator past the root.
  const size_t root = host.size();
  // Counts the elements standing after the root, so a ".." with none left is ignored: with D on
  // /games, "D:\a\..\..\b" goes 1, 0, 0, 1 and gives /games/b.
  size_t kept = 0;
  size_t i = 2;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    const std::u16string_view element = path.substr(start, i - start);
    if (element.empty() || element == u".") continue;
    if (element == u"..") {
      if (kept > 0) {
        size_t slash = host.find_last_of(kHostSeparator);
        // A root that ends in a separator needs the second test: with root "/" (length 1), "/a"
        // has its last separator at 0, and cutting there would lose the root itself.
        host.resize(slash == std::string::npos || slash < root ? root : slash);
        --kept;
      }
      continue;
    }
    ++kept;
    // No second separator is added after a root that already ends in one, such as "/".
    if (host.empty() || !IsHostSeparator(host.back())) host.push_back(kHostSeparator);
    zarquin::AppendUtf16AsHost(element, host);
  }
  return host;
}

char16_t ParseDriveLetter(const std::string& value) {
  if (value.empty() || value.size() > 3) return 0;
  if (value.size() >= 2 && value[1] != ':') return 0;
  if (value.size() == 3 && value[2] != '\\' && value[2] != '/') return 0;
  return UpperLetter(value[0]);
}

// Specs win over the variable, and an empty variable counts as none. Empty items are skipped, so
// "D=/a;;E=/b" gives two mappings while ";" gives kNoMapping. The caller's table is written only
// when every item has passed.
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
    table = SystemDrives();
    return {};
  }
  std::map<char16_t, std::string> parsed, first_spec;
  for (const std::string& spec : items) {
    char16_t letter = 0;
    std::string dir;
    DriveProblem problem = ParseDriveSpec(spec, letter, dir);
    // Letters are already upper case here, so "d=/a" and "D=/b" collide.
    if (problem.kind == DriveProblem::Kind::kNone && parsed.count(letter))
      problem = {DriveProblem::Kind::kMappedTwice, {}, spec, first_spec[letter],
                 static_cast<char>(letter)};
    if (problem.kind != DriveProblem::Kind::kNone) {
      // ParseDriveSpec does not know where its text came from, so the origin is filled in here.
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
             "': expected X=" + kAbsoluteFolderExample;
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
  // On success the text is empty, which also clears an earlier message.
  error = DriveProblemText(problem);
  return problem.kind == DriveProblem::Kind::kNone;
}

// Also empty when the folder cannot be made absolute. A folder already mapped is not looked for,
// so each successful call takes another letter.
std::u16string MapHostFolder(const std::string& host_folder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(host_folder, ec);
  if (ec) return {};
  std::string dir = TrimHostSeparators(folder.string());
  uint64_t device = 0;
  bool there = HostFolderDevice(dir, device);
  WriterLock lock(&g_mutex);
  // Searching and storing happen under one exclusive lock, so two threads cannot take the same
  // letter.
  for (char16_t letter = u'Z'; letter >= u'A'; --letter) {
    if (g_drives.count(letter)) continue;
    g_drives[letter] = dir;
    if (there) g_devices[letter] = device;
    else g_devices.erase(letter);
    return std::u16string{letter, u':', u'\\'};
  }
  return {};
}

bool DrivePresent(char16_t letter) {
  std::optional<std::string> root = DriveTable::Instance().RootOf(letter);
  if (!root) return false;
  uint64_t device = 0;
  if (!HostFolderDevice(*root, device)) return false;
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
  // Exclusive although this is a query, because a first look stores the device below.
  WriterLock lock(&g_mutex);
  // The table may have changed since the look: only a folder still mapped counts.
  auto mapped = g_drives.find(letter);
  if (mapped == g_drives.end() || mapped->second != *root) return false;
  // try_emplace leaves a recorded device alone: with 5 recorded and 9 found now, the drive is
  // missing and stays so until 5 is seen again or the record is renewed.
  auto [it, first_look] = g_devices.try_emplace(letter, device);
  return first_look || it->second == device;
}

void RememberDrive(char16_t letter) {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
  std::optional<std::string> root = DriveTable::Instance().RootOf(letter);
  uint64_t device = 0;
  bool there = root && HostFolderDevice(*root, device);
  WriterLock lock(&g_mutex);
  auto mapped = g_drives.find(letter);
  // The device belongs to the folder looked at above; if the letter was unmapped or remapped
  // since, recording it would tie it to the wrong folder.
  if (mapped == g_drives.end() || !root || mapped->second != *root) return;
  if (there) g_devices[letter] = device;
  else g_devices.erase(letter);
}

void SetFreeBytesOverride(std::function<uint64_t(const std::u16string&)> probe) {
  Overrides& o = TestOverrides();
  WriterLock lock(&o.mutex);
  o.free_bytes = std::move(probe);
}

// `used` tells an override's answer of 0 bytes from no override at all. The probe runs with the
// lock held, so it must not call SetFreeBytesOverride.
uint64_t FreeBytesOverride(const std::u16string& path, bool& used) {
  Overrides& o = TestOverrides();
  ReaderLock lock(&o.mutex);
  used = static_cast<bool>(o.free_bytes);
  return used ? o.free_bytes(path) : 0;
}

}  // namespace platform

std::set<char16_t> DriveLetters() {
  std::set<char16_t> letters;
  // Goes through a copy of the table, since DrivePresent takes the lock itself for each letter.
  for (const auto& [letter, dir] : platform::DriveTable::Instance().Get())
    if (platform::DrivePresent(letter)) letters.insert(letter);
  return letters;
}

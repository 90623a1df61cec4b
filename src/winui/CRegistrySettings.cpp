/*
 * Keeps the window's remembered values as text and numbers under one registry key of the current
 * user. Getters go through ReadText and ReadNumber, which turn a failed read into an empty string
 * or 0, so callers can't tell a missing value from a stored empty one. Setters pass a lambda to
 * Write, which opens the key once for the whole group and closes it afterwards. Failures to write
 * are not reported.
 */
#include "winui/CRegistrySettings.h"

#include <windows.h>

namespace {

std::u16string ReadText(const wchar_t* name) {
  wchar_t buffer[128] = {};
  // One unit of the buffer is held back and stays zero, so the text always ends. A value too long
  // for the rest fails the call and reads as empty.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, CRegistrySettings::kKey, name, RRF_RT_REG_SZ, nullptr,
                   buffer, &size) != ERROR_SUCCESS)
    return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

DWORD ReadNumber(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, CRegistrySettings::kKey, name, RRF_RT_REG_DWORD, nullptr,
                   &value, &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

void WriteText(HKEY key, const wchar_t* name, const std::u16string& text) {
  // The size is in bytes and includes the ending null: "C" is stored as 4 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

void WriteNumber(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Runs `write` on the settings key, created when it is missing.
template <typename F>
void Write(F&& write) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, CRegistrySettings::kKey, 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  write(key);
  RegCloseKey(key);
}

}  // namespace

std::u16string CRegistrySettings::SourceDrive() const { return ReadText(L"Source"); }

std::u16string CRegistrySettings::TargetDrive() const { return ReadText(L"Target"); }

int CRegistrySettings::Depth() const { return static_cast<int>(ReadNumber(L"Depth")); }

void CRegistrySettings::SetScanInputs(const std::u16string& source, const std::u16string& target,
                                      int depth) {
  Write([&](HKEY key) {
    WriteText(key, L"Source", source);
    WriteText(key, L"Target", target);
    WriteNumber(key, L"Depth", static_cast<DWORD>(depth));
  });
}

std::optional<WindowBox> CRegistrySettings::WindowPlace(bool& maximized) const {
  // Set before the text is parsed, so the caller gets it even when no place is returned.
  maximized = ReadNumber(L"Maximized") != 0;
  // Four whole numbers, the first two of any sign (a monitor left of or above the first).
  const std::u16string text = ReadText(L"Window");
  int values[4] = {};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // Each number after the first needs a comma, which this test also steps over.
    if (i > 0 && (at >= text.size() || text[at++] != u',')) return std::nullopt;
    const bool negative = at < text.size() && text[at] == u'-';
    if (negative) ++at;
    const size_t start = at;
    int number = 0;
    // Stopping once the number reaches 1000000 keeps it from overflowing; 999999 is the largest
    // accepted. "-1200,40,800,600" gives left -1200, top 40, width 800, height 600.
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && number < 1000000)
      number = number * 10 + (text[at++] - u'0');
    if (at == start || number >= 1000000) return std::nullopt;
    values[i] = negative ? -number : number;
  }
  // Text after the fourth number, or a width or height of zero or less, discards the whole value.
  if (at != text.size() || values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return WindowBox{values[0], values[1], values[2], values[3]};
}

std::vector<int> CRegistrySettings::ColumnWidths(size_t count) const {
  return ParseColumnWidths(ReadText(L"Columns"), count, 1);
}

void CRegistrySettings::SetWindowState(const WindowBox& place, bool maximized,
                                       const std::vector<int>& columns) {
  const std::string window = std::to_string(place.left) + "," + std::to_string(place.top) + "," +
                             std::to_string(place.width) + "," + std::to_string(place.height);
  Write([&](HKEY key) {
    // Widening char by char is enough, as the text holds just digits, commas and minus signs.
    WriteText(key, L"Window", std::u16string(window.begin(), window.end()));
    WriteNumber(key, L"Maximized", maximized ? 1 : 0);
    WriteText(key, L"Columns", ColumnWidthsText(columns));
  });
}

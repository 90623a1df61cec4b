#include "winui/CRegistrySettings.h"

#include <windows.h>

namespace {

std::u16string ReadText(const wchar_t* name) {
  wchar_t buffer[64] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, CRegistrySettings::kKey, name, RRF_RT_REG_SZ, nullptr,
                   buffer, &size) != ERROR_SUCCESS)
    return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

}  // namespace

std::u16string CRegistrySettings::SourceDrive() const { return ReadText(L"Source"); }

std::u16string CRegistrySettings::TargetDrive() const { return ReadText(L"Target"); }

int CRegistrySettings::Depth() const {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"Depth", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return 0;
  return static_cast<int>(value);
}

void CRegistrySettings::SetScanInputs(const std::u16string& source, const std::u16string& target,
                                      int depth) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (auto [name, text] : {std::pair{L"Source", &source}, std::pair{L"Target", &target}}) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                   static_cast<DWORD>((text->size() + 1) * sizeof(char16_t)));
  }
  const DWORD value = static_cast<DWORD>(depth);
  RegSetValueExW(key, L"Depth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof(value));
  RegCloseKey(key);
}

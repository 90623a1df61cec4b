// 8-bit text decoding through MultiByteToWideChar.
#include "platform/text_decode.h"

// The Win32 headers come after the platform's own (win32/win.h says why).
#include "platform/win32/win.h"

namespace platform {

bool DecodeText(Charset charset, std::string_view text, std::u16string& out) {
  out.clear();
  if (text.empty()) return true;
  UINT page = charset == Charset::kUtf8 ? CP_UTF8 : 936;
  int n = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), wide.data(), n) != n)
    return false;
  out.assign(wide.begin(), wide.end());
  return true;
}

}  // namespace platform

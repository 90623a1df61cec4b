/*
 * Tells UTF-8 from code page 936 by the shape of the bytes, then decodes to UTF-16 through
 * DecodeText.
 */
#include "platform/text.h"

#include "platform/text_decode.h"
#include "zarquin/host_text.h"

bool IsUtf8(std::string_view text) {
  if (text.empty()) return false;
  // Continuation bytes still owed: C3 A9 goes 1, then 0 and passes, while a lone C3 ends at 1 and
  // fails.
  int pending = 0;
  bool ascii = true;
  for (unsigned char b : text) {
    if (b >= 0x80) ascii = false;
    if (pending > 0) {
      if (b < 0x80 || b > 0xBF) return false;
      --pending;
      continue;
    }
    if (b < 0x80) continue;
    if (b >= 0xC0 && b <= 0xDF) pending = 1;
    else if (b >= 0xE0 && b <= 0xEF) pending = 2;
    else if (b >= 0xF0 && b <= 0xF7) pending = 3;
    else if ((b >= 0xF8 && b <= 0xFB) || b >= 0xFE) pending = 4;
    else if (b >= 0xFC && b <= 0xFD) pending = 5;
    else return false;  // a continuation byte cannot open a sequence
  }
  return pending == 0 && !ascii;
}


std::u16string ToWide(std::string_view text) {
  if (text.empty()) return {};
  std::u16string out;
  if (IsUtf8(text)) {
    // IsUtf8 checks only the shape, so decoding can still fail; the result is then empty, with no
    // second try as code page 936.
    if (!platform::DecodeText(platform::Charset::kUtf8, text, out)) return {};
    return out;
  }
  if (!platform::DecodeText(platform::Charset::kCp936, text, out)) return {};
  return out;
}

namespace platform {
std::string ToUtf8(std::u16string_view text) { return zarquin::Utf16ToHost(text); }
std::u16string FromUtf8(std::string_view text) { return zarquin::HostToUtf16(text); }
}  // namespace platform

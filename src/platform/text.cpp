#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "zarquin/host_text.h"

bool IsUtf8(std::string_view text) {
  if (text.empty()) return false;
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

namespace {

// Decodes `text` from `charset` with iconv; false unless every byte decodes.
bool Decode(const char* charset, std::string_view text, std::u16string& out) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* outp = buffer.data();
  size_t out_left = buffer.size();
  size_t r = iconv(cd, &in, &in_left, &outp, &out_left);
  bool ok = r != static_cast<size_t>(-1) && in_left == 0;
  if (ok) ok = iconv(cd, nullptr, nullptr, &outp, &out_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return false;
  size_t bytes = buffer.size() - out_left;
  out.resize(bytes / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(buffer[2 * i]) |
                                   (static_cast<unsigned char>(buffer[2 * i + 1]) << 8));
  }
  return true;
}

}  // namespace

std::u16string ToWide(std::string_view text) {
  if (text.empty()) return {};
  std::u16string out;
  if (IsUtf8(text)) {
    if (!Decode("UTF-8", text, out)) return {};
    return out;
  }
  if (!Decode("CP936", text, out)) return {};
  return out;
}

namespace platform {
std::string ToUtf8(std::u16string_view text) { return zarquin::Utf16ToHost(text); }
std::u16string FromUtf8(std::string_view text) { return zarquin::HostToUtf16(text); }
}  // namespace platform

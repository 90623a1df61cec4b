// 8-bit text decoding through iconv.
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "platform/text_decode.h"

namespace platform {
namespace {
// Decodes `text` from `charset` with iconv; false unless every byte decodes.
bool Decode(const char* charset, std::string_view text, std::u16string& out) {
  // Naming the byte order keeps iconv from writing a byte order mark first.
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Ample for both charsets: one ASCII byte becomes 2 bytes, a 4-byte UTF-8 sequence becomes 4, so
  // output space cannot run out.
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* outp = buffer.data();
  size_t out_left = buffer.size();
  size_t r = iconv(cd, &in, &in_left, &outp, &out_left);
  bool ok = r != static_cast<size_t>(-1) && in_left == 0;
  // A null input flushes what the converter still holds.
  if (ok) ok = iconv(cd, nullptr, nullptr, &outp, &out_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return false;
  size_t bytes = buffer.size() - out_left;
  out.resize(bytes / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // Low byte first: 2D 4E becomes 0x4E2D. The unsigned casts prevent sign extension.
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(buffer[2 * i]) |
                                   (static_cast<unsigned char>(buffer[2 * i + 1]) << 8));
  }
  return true;
}

}  // namespace

bool DecodeText(Charset charset, std::string_view text, std::u16string& out) {
  return Decode(charset == Charset::kUtf8 ? "UTF-8" : "CP936", text, out);
}

}  // namespace platform

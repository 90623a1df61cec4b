// Decoding 8-bit text by the system's converter: iconv on Linux (posix/text_decode.cpp),
// MultiByteToWideChar on Windows (win32/text_decode.cpp).
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class Charset { kUtf8, kCp936 };

// Decodes all of `text`; false (and `out` unspecified) unless every byte decodes.
bool DecodeText(Charset charset, std::string_view text, std::u16string& out);

}  // namespace platform

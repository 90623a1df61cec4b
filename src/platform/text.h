// Text conversions: the engine's UTF-16 text, 8-bit exception texts, UTF-8 for logs.
#pragma once

#include <string>
#include <string_view>

// True when the bytes form non-ASCII UTF-8 (the classic detection test, which also accepts
// the obsolete 5- and 6-byte forms). Empty and pure ASCII texts give false.
bool IsUtf8(std::string_view text);

// An 8-bit text as UTF-16: UTF-8 when IsUtf8 holds, else code page 936. A text that does
// not decode completely gives the empty string.
std::u16string ToWide(std::string_view text);

namespace platform {
// UTF-16 to UTF-8 for log lines and terminal output (lone surrogates become U+FFFD, except
// escaped host bytes, which are written back as the bytes).
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16 (invalid bytes are kept as escaped host bytes).
std::u16string FromUtf8(std::string_view text);
}  // namespace platform

/*
 * Text helpers that work only on the caller's buffers and hold no state. The parsers share a
 * cursor convention: p advances past what was consumed, so calls can be chained along a line.
 */
#include "app/signal_safe_text.h"

namespace app::signal_safe {

size_t Length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

void Append(char* buffer, size_t capacity, const char* text, size_t length) {
  size_t used = Length(buffer);
  // The + 1 keeps the last byte for the null.
  for (size_t i = 0; i < length && used + 1 < capacity; ++i) buffer[used++] = text[i];
  buffer[used] = '\0';
}

void Append(char* buffer, size_t capacity, const char* text) {
  Append(buffer, capacity, text, Length(text));
}

// Fills from the right, so 7 with width 3 gives "007", and digits beyond the width are dropped.
void AppendDigits(char* buffer, size_t capacity, long value, int width) {
  char digits[16];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  Append(buffer, capacity, digits, static_cast<size_t>(width));
}

void CivilFromDays(long days, long& year, long& month, long& day) {
  // Counts from 0000-03-01 instead, so that a leap day ends its year. Day 0 becomes 719468: era 4,
  // doe 135080, yoe 369, doy 306, mp 10, which gives 1 January 1970.
  days += 719468;
  long era = (days >= 0 ? days : days - 146096) / 146097;
  long doe = days - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

bool ParseHex(const char*& p, const char* end, uint64_t& value) {
  value = 0;
  const char* start = p;
  for (; p < end; ++p) {
    char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return p != start;
}

bool ParseDecimal(const char*& p, const char* end, uint64_t& value) {
  value = 0;
  const char* start = p;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
  return p != start;
}

void SkipSpaces(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
}

size_t ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity) {
  size_t used = 0;
  size_t i = 0;
  while (i < length && used + 3 <= capacity) {  // room for a surrogate pair and the null
    auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xFFFD;
    size_t extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2
                                     : (byte >> 3) == 0x1E ? 3 : 4;
    if (extra == 0) {
      code = byte;
    } else if (extra < 4 && i + extra < length) {
      // Keeps the lead byte's payload bits: E4 B8 8D starts as 4, then becomes 0x138 and 0x4E0D.
      code = byte & (0x3F >> extra);
      bool ok = true;
      for (size_t k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) ok = false;
        code = (code << 6) | (c & 0x3F);
      }
      if (!ok) {
        code = 0xFFFD;
        // Only the lead byte is consumed; the bytes after it are decoded again on their own.
        extra = 0;
      }
    } else {
      extra = 0;
    }
    i += extra + 1;
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      code -= 0x10000;
      out[used++] = static_cast<char16_t>(0xD800 + (code >> 10));
      out[used++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out[used++] = static_cast<char16_t>(code);
    }
  }
  if (capacity > 0) out[used] = 0;
  return used;
}

}  // namespace app::signal_safe

/*
 * Turns typed box text into a drive letter or a bounded number; the name and presence checks both
 * go through BoxLetter, so "d" and "D:" mean one drive.
 */
#include "present/input_text.h"

#include "platform/drives.h"

std::u16string BoxLetter(const std::u16string& text) {
  if (text.empty()) return {};
  char16_t c = text[0];
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return std::u16string(1, c);
}

// Empty text gives a bare ":".
std::u16string BoxDriveName(const std::u16string& text) { return BoxLetter(text) + u":"; }

bool BoxDrivePresent(const std::u16string& text) {
  return !text.empty() && DriveLetters().count(BoxLetter(text)[0]) != 0;
}

std::optional<long long> ParseInteger(const std::u16string& text) {
  const auto first = text.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(u" \t");
  size_t i = first;
  const bool negative = text[i] == u'-';
  if (text[i] == u'-' || text[i] == u'+') ++i;
  // A sign alone, as in "-", leaves i past last.
  if (i > last) return std::nullopt;
  long long magnitude = 0;
  for (; i <= last; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - u'0');
    // Checked per digit so magnitude can't overflow; 2147483648 passes here because -2147483648 is
    // valid, and its positive form is refused below.
    if (magnitude > 2147483648LL) return std::nullopt;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL) return std::nullopt;
  return value;
}

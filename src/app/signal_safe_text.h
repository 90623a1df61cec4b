// Text and number helpers that a signal handler may call: no allocation, no locks, no
// library call that is not async-signal-safe. The crash dump writer builds its file name,
// parses the process's memory map and writes UTF-16 names with them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app::signal_safe {

// The length of the null-terminated `text`.
size_t Length(const char* text);

// Appends `length` bytes of `text` to the null-terminated `buffer` of `capacity` bytes,
// truncating where the buffer ends (it stays null-terminated).
void Append(char* buffer, size_t capacity, const char* text, size_t length);
void Append(char* buffer, size_t capacity, const char* text);

// Appends `value` (not negative) as exactly `width` decimal digits (at most 15).
void AppendDigits(char* buffer, size_t capacity, long value, int width);

// The civil date of `days` since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long days, long& year, long& month, long& day);

// Reads hexadecimal or decimal digits at `p` (up to `end`) into `value` and moves `p`
// past them; false when there was no digit.
bool ParseHex(const char*& p, const char* end, uint64_t& value);
bool ParseDecimal(const char*& p, const char* end, uint64_t& value);
void SkipSpaces(const char*& p, const char* end);

// UTF-8 to UTF-16 into `out` of `capacity` units, null-terminated; returns the number of
// code units before the null. Bytes that form no character become U+FFFD; the text is cut
// where `out` is full.
size_t ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity);

}  // namespace app::signal_safe

// How the window reads what is typed into its boxes: a drive box's letter and the depth
// field's number.
#pragma once

#include <optional>
#include <string>

// The drive letter a box's text stands for: its first character, upper case; empty for
// an empty text.
std::u16string BoxLetter(const std::u16string& text);
// "D:" for a box's text "d".
std::u16string BoxDriveName(const std::u16string& text);
// The drive a box's text names is there now.
bool BoxDrivePresent(const std::u16string& text);

// A signed decimal integer that fits an int, blanks around it allowed; nothing for any
// other text (a number too long for an int included, as a field's integer check has it).
std::optional<long long> ParseInteger(const std::u16string& text);

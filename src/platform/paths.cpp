/*
 * Splits, joins and compares UTF-16 paths purely as text, without asking a file system. Both '\'
 * and '/' count as separators on input, while a separator that has to be added is a backslash.
 * Functions that return text build a new string, so a result does not depend on the view passed
 * in. Letter tests and case folding cover ASCII only.
 */
#include "platform/paths.h"

namespace platform {

std::u16string PathJoin(std::u16string_view base, std::u16string_view more) {
  std::u16string out(base);
  // "D:\" with "\a" drops one separator and gives "D:\a"; "D:\G" with an empty `more` gives
  // "D:\G\". An empty base returns `more` untouched, its leading separator included.
  if (!out.empty() && !IsSeparator(out.back())) {
    if (more.empty() || !IsSeparator(more.front())) out.push_back(u'\\');
  } else if (!out.empty() && !more.empty() && IsSeparator(more.front())) {
    more.remove_prefix(1);
  }
  out.append(more);
  return out;
}

std::u16string ToBackslash(std::u16string_view path) {
  std::u16string out(path);
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

static bool IsAsciiLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsDriveRoot(std::u16string_view path) {
  return path.size() == 3 && IsAsciiLetter(path[0]) && path[1] == u':' && IsSeparator(path[2]);
}

char16_t DriveLetterOf(std::u16string_view path) {
  if (path.size() < 2 || !IsAsciiLetter(path[0]) || path[1] != u':') return 0;
  char16_t c = path[0];
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

std::u16string LastElement(std::u16string_view path) {
  size_t pos = path.find_last_of(u"\\/");
  if (pos == std::u16string_view::npos) {
    // "D:save.dat" has no separator, so the drive prefix is cut and "save.dat" remains.
    if (path.size() >= 2 && path[1] == u':') return std::u16string(path.substr(2));
    return std::u16string(path);
  }
  return std::u16string(path.substr(pos + 1));
}

std::u16string ParentPath(std::u16string_view path) {
  while (path.size() > 3 && IsSeparator(path.back())) path.remove_suffix(1);
  if (IsDriveRoot(path)) return std::u16string(path);
  size_t pos = path.find_last_of(u"\\/");
  if (pos == std::u16string_view::npos) return {};
  // The separator at index 2 belongs to the root, so three units stay: "D:\G" gives "D:\", not
  // "D:".
  if (pos == 2 && path[1] == u':') return std::u16string(path.substr(0, 3));
  return std::u16string(path.substr(0, pos));
}

std::u16string Stem(std::u16string_view element) {
  size_t pos = element.rfind(u'.');
  if (pos == std::u16string_view::npos) return std::u16string(element);
  return std::u16string(element.substr(0, pos));
}

std::u16string ReplaceExtension(std::u16string_view path, std::u16string_view ext) {
  std::u16string out(path);
  size_t sep = out.find_last_of(u"\\/");
  size_t dot = out.rfind(u'.');
  // A dot counts only after the last separator: "D:\v1.2\data" with "bin" becomes
  // "D:\v1.2\data.bin". An empty `ext` just drops the extension.
  if (dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep))
    out.erase(dot);
  if (!ext.empty() && ext.front() != u'.') out.push_back(u'.');
  out.append(ext);
  return out;
}

static char16_t FoldChar(char16_t c) {
  if (c == u'/') return u'\\';
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  return c;
}

bool PathEqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

bool IsSafeRelativePath(std::u16string_view relative) {
  if (relative.empty() || relative.size() > 259) return false;
  // One pass: every element neither empty, "." nor "..", and no unit 0 or ':'.
  const size_t n = relative.size();
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    // A backslash is imagined after the end so that the last element is checked too; "a\"
    // therefore fails on an empty element.
    const char16_t c = i < n ? relative[i] : u'\\';
    // Quick way past ordinary units: NUL, ':' and '/' all lie at or below ':', leaving the
    // backslash as the one exception above it.
    if (c > u':' && c != u'\\') continue;
    if (c == 0 || c == u':') return false;
    if (!IsSeparator(c)) continue;
    const std::u16string_view element = relative.substr(start, i - start);
    if (element.empty() || element == u"." || element == u"..") return false;
    start = i + 1;
  }
  return true;
}

}  // namespace platform

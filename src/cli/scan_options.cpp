#include "cli/scan_options.h"

#include <set>
#include <stdexcept>

#include "platform/drives.h"

namespace cli {
namespace {

bool ParseLetter(const std::string& value, char16_t& letter) {
  std::string v = value;
  if (v.size() == 2 && v[1] == ':') v.pop_back();
  if (v.size() == 3 && v[1] == ':' && (v[2] == '\\' || v[2] == '/')) v.resize(1);
  if (v.size() != 1) return false;
  char c = v[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (c < 'A' || c > 'Z') return false;
  letter = static_cast<char16_t>(c);
  return true;
}

}  // namespace

bool ParseScanOptions(const std::vector<std::string>& args, bool for_sync,
                      ScanOptions& options, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--source" || a == "--target") {
      if (!value(v)) return false;
      char16_t& letter = a == "--source" ? options.source : options.target;
      if (!ParseLetter(v, letter)) {
        error = a + " takes a drive letter, not '" + v + "'";
        return false;
      }
    } else if (a == "--depth") {
      if (!value(v)) return false;
      try {
        size_t used = 0;
        options.depth = std::stoi(v, &used);
        if (used != v.size()) throw std::invalid_argument(v);
      } catch (...) {
        error = "--depth takes a number from 2 to 6, not '" + v + "'";
        return false;
      }
      if (options.depth < 2 || options.depth > 6) {
        error = "--depth must be from 2 to 6, not " + v;
        return false;
      }
    } else if (a == "--dry-run" && for_sync) {
      options.dry_run = true;
    } else if (a == "--verify" && for_sync) {
      options.verify = true;
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  if (options.source == 0 || options.target == 0) {
    error = "both --source and --target are needed";
    return false;
  }
  if (options.source == options.target) {
    error = "the source and the target must be different drives";
    return false;
  }
  std::set<char16_t> present = DriveLetters();
  for (char16_t letter : {options.source, options.target}) {
    if (!present.count(letter)) {
      error = std::string("drive ") + static_cast<char>(letter) +
              ": is not mapped to a present folder (use --drive " + static_cast<char>(letter) +
              "=DIR)";
      return false;
    }
  }
  return true;
}

}  // namespace cli

// Options shared by `scan` and `sync`: --source, --target, --depth.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct ScanOptions {
  char16_t source = 0;
  char16_t target = 0;
  int depth = 3;
  bool dry_run = false;  // sync only
};

// Parses the words after the command; false with a reason on a usage error (missing or
// equal letters, a depth outside 2 to 6, a letter that is not mapped to a present drive).
bool ParseScanOptions(const std::vector<std::string>& args, bool allow_dry_run,
                      ScanOptions& options, std::string& error);

}  // namespace cli

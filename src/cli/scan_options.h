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
  bool verify = false;   // sync only
};

// Parses the words after the command; false with a reason on a usage error (missing or
// equal letters, a depth outside 2 to 6, a letter that is not mapped to a present drive,
// --dry-run with --verify). `for_sync` allows --dry-run and --verify.
bool ParseScanOptions(const std::vector<std::string>& args, bool for_sync,
                      ScanOptions& options, std::string& error);

}  // namespace cli

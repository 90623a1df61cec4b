/*
 * Picks the log level from the arguments and installs spdlog's default logger to match. A silent
 * logger goes in first and gives way to the daily file only when a level was asked for and the
 * file opens, so logging calls have a logger to go to on either outcome.
 */
#include "app/logging.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "app/program_path.h"

namespace app {
namespace {

// Must stay lower case: StartsWithOption folds only the argument.
constexpr std::string_view kOption = "-log=";

// In the order of their numbers, trace (0) to off (6).
constexpr std::array<std::string_view, 7> kLevelNames = {
    "trace", "debug", "info", "warning", "error", "critical", "off"};

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(kSpace);
  // Blank text has no first character to cut from; substr would throw on npos.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

bool StartsWithOption(std::string_view arg) {
  if (arg.size() < kOption.size()) return false;
  for (size_t i = 0; i < kOption.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kOption[i]) return false;
  }
  return true;
}

}  // namespace

spdlog::level::level_enum LogLevelFromArguments(const std::vector<std::string>& args) {
  std::string_view value;
  for (const std::string& arg : args) {
    std::string_view trimmed = Trim(arg);
    if (StartsWithOption(trimmed)) {
      // A view into `args`, which outlives it here.
      value = trimmed.substr(kOption.size());
      // The first option decides even when its value is unknown: "-log=x -log=debug" gives off.
      break;
    }
  }
  for (size_t i = 0; i < kLevelNames.size(); ++i) {
    // The position in kLevelNames is the spdlog level number, so "info" at 2 becomes level::info.
    // An absent option leaves `value` empty, which matches no name.
    if (value == kLevelNames[i]) return static_cast<spdlog::level::level_enum>(i);
  }
  return spdlog::level::off;
}

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    // Steps over the null that ends each argument: "plexor\0-log=info\0" gives pieces at 0 and 7,
    // then start is 17, the size, and the loop ends. Empty arguments are kept.
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program name
  return args;
}

spdlog::level::level_enum SetupLogging(const std::vector<std::string>& args,
                                       const std::string& executable_path) {
  // Frees the name "", which spdlog's initial default logger holds and the file logger needs:
  // registering a name twice throws.
  spdlog::drop_all();
  auto null_logger =
      std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
  null_logger->set_level(spdlog::level::off);
  spdlog::set_default_logger(null_logger);

  spdlog::level::level_enum level = LogLevelFromArguments(args);
  if (level == spdlog::level::off) return level;

  // Set before the file logger is created, which takes its level and flush level from these global
  // settings.
  spdlog::set_level(level);
  spdlog::flush_on(spdlog::level::info);
  // Beside the program when its folder is writable, else in the user's state folder.
  std::string base_path = ReplaceExtension(executable_path, ".log");
  const std::string folder = DataFolder(executable_path);
  // Swaps only the folder: "/opt/plexor/plexor.log" keeps "plexor.log" behind the data folder.
  if (!folder.empty()) base_path = folder + base_path.substr(FolderOf(base_path).size());
  try {
    // Rotation at 00:00 local time, appending to an existing file of the same day.
    auto file_logger = spdlog::daily_logger_mt("", base_path, 0, 0, /*truncate=*/false);
    spdlog::set_default_logger(file_logger);
  } catch (const spdlog::spdlog_ex& e) {
    // A folder we may not write to must not stop the program: it runs without a log.
    std::fprintf(stderr, "log file %s cannot be opened: %s\n", base_path.c_str(), e.what());
    spdlog::drop("");
    // The global set_level above also reached this registered logger, so it is turned off again.
    null_logger->set_level(spdlog::level::off);
    return spdlog::level::off;
  }
  return level;
}

void SetupLogging() { SetupLogging(ProcessArguments(), ExecutablePath()); }

}  // namespace app

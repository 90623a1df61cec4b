/*
 * Decides whether the command line is one the program takes, and turns its --drive values into the
 * drive table. The two jobs are separate passes over the same arguments: the acceptance check
 * never looks inside a mapping, while the configuring pass ignores whatever is not --drive.
 * Mappings themselves are judged by platform::ConfigureDrives, whose answer becomes the text shown
 * to the user.
 */
#include "app/drive_options.h"

#include "platform/drives.h"

namespace app {
namespace {

// The window's words for a mapping that platform::ParseDriveMappings refused.
std::string ProblemText(const platform::DriveProblem& problem) {
  using Kind = platform::DriveProblem::Kind;
  switch (problem.kind) {
    case Kind::kNone:
      return {};
    case Kind::kMalformed:
      return problem.origin + " 的盘符映射“" + problem.value +
             "”无效：格式应为 盘符=文件夹，例如 S=/srv/games。";
    case Kind::kRelativeFolder:
      return problem.origin + " 的盘符映射“" + problem.value +
             "”无效：文件夹必须是绝对路径（以 / 开头）。";
    case Kind::kMappedTwice:
      return problem.origin + " 把盘符 " + problem.letter + " 映射了两次：“" + problem.earlier +
             "”和“" + problem.value + "”。";
    case Kind::kNoMapping:
      return problem.origin + " 中没有盘符映射：“" + problem.value + "”。";
  }
  // A kind without its own case would end here, and empty text counts as success: each new kind
  // needs a case.
  return {};
}

}  // namespace

bool ConfigureDrivesFromArguments(const std::vector<std::string>& args, const char* env_value,
                                  std::string& message) {
  // The window's command line also holds Qt's options and -log=...: only --drive is taken.
  std::vector<std::string> specs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--drive") {
      if (i + 1 >= args.size()) {
        message = "选项 --drive 缺少盘符映射，格式应为 --drive 盘符=文件夹，例如 --drive S=/srv/games。";
        return false;
      }
      // The next argument is taken whatever it looks like; ArgumentsAccepted skips it in the same
      // way.
      specs.push_back(args[++i]);
    } else if (args[i].rfind("--drive=", 0) == 0) {
      // Cuts the 8 characters of "--drive=", so "--drive=S=/srv/games" gives "S=/srv/games" with
      // its own "=" kept.
      specs.push_back(args[i].substr(8));
    }
  }
  // Overwrites `message` on success too, clearing old text.
  message = ProblemText(platform::ConfigureDrives(specs, env_value));
  return message.empty();
}

const char* const kUsage =
    "用法: plexor [--drive 盘符=文件夹]... [-log=级别] [--version]\n"
    "  --drive X=DIR  把盘符 X 映射到文件夹 DIR (可重复); 未给出时读环境变量\n"
    "                 PLEXOR_DRIVES=\"X=DIR;Y=DIR\", 再没有时用系统的盘\n"
    "  -log=级别      日志级别: trace, debug, info, warn, error, off\n"
    "  --version      显示版本后退出\n"
    "窗口程序还接受 Qt 的选项, 例如 -platform offscreen。\n";

bool ArgumentsAccepted(const std::vector<std::string>& args, std::string& unknown) {
  // Qt's options that take a value, and those that stand alone.
  static const std::vector<std::string> kQtWithValue = {
      "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
      "-qwindowicon", "-qwindowtitle", "-style", "-stylesheet", "-display", "-geometry",
      "-session", "-title", "-name"};
  static const std::vector<std::string> kQtAlone = {"-reverse", "-widgetcount", "-nograb",
                                                    "-dograb", "-sync", "-visual"};
  // Matches the whole argument, with one dash or two: "-sync" and "--sync" both pass.
  auto in = [](const std::vector<std::string>& list, const std::string& arg) {
    for (const std::string& option : list) {
      if (arg == option || arg == "-" + option) return true;
    }
    return false;
  };
  // The joined form, such as "-style=fusion", is one argument, so nothing after it is skipped.
  auto takes_value = [&](const std::string& arg) {
    for (const std::string& option : kQtWithValue)
      if (arg.rfind(option + "=", 0) == 0 || arg.rfind("-" + option + "=", 0) == 0) return true;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--version" || arg.rfind("-log=", 0) == 0 || arg.rfind("--drive=", 0) == 0 ||
        takes_value(arg) || in(kQtAlone, arg))
      continue;
    // As the last argument, such an option has no value to skip and is itself reported as unknown.
    if ((arg == "--drive" || in(kQtWithValue, arg)) && i + 1 < args.size()) {
      ++i;
      continue;
    }
    unknown = arg;
    return false;
  }
  return true;
}

}  // namespace app

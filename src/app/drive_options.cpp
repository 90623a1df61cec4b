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
      specs.push_back(args[++i]);
    } else if (args[i].rfind("--drive=", 0) == 0) {
      specs.push_back(args[i].substr(8));
    }
  }
  message = ProblemText(platform::ConfigureDrives(specs, env_value));
  return message.empty();
}

}  // namespace app

#include "app/drive_options.h"

#include <map>
#include <sstream>

#include "platform/drives.h"

namespace app {
namespace {

// The reason `spec` (from `origin`) is not a mapping, or empty when it is one.
std::string SpecProblem(const std::string& spec, const std::string& origin) {
  char16_t letter;
  std::string dir, english;
  if (platform::ParseDriveSpec(spec, letter, dir, english)) return {};
  const bool shaped = spec.size() >= 2 && spec[1] == '=' &&
                      ((spec[0] >= 'A' && spec[0] <= 'Z') || (spec[0] >= 'a' && spec[0] <= 'z'));
  return origin + " 的盘符映射“" + spec + "”无效：" +
         (shaped ? "文件夹必须是绝对路径（以 / 开头）。" : "格式应为 盘符=文件夹，例如 S=/srv/games。");
}

}  // namespace

bool ConfigureDrivesFromArguments(const std::vector<std::string>& args, const char* env_value,
                                  std::string& message) {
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
  std::string origin = "--drive";
  std::vector<std::string> checked = specs;
  if (specs.empty() && env_value != nullptr && *env_value != '\0') {
    origin = "PLEXOR_DRIVES";
    std::stringstream items(env_value);
    std::string item;
    while (std::getline(items, item, ';'))
      if (!item.empty()) checked.push_back(item);
    if (checked.empty()) {
      message = std::string("PLEXOR_DRIVES 中没有盘符映射：“") + env_value + "”。";
      return false;
    }
  }
  std::map<char, std::string> seen;
  for (const std::string& spec : checked) {
    message = SpecProblem(spec, origin);
    if (!message.empty()) return false;
    const char letter = static_cast<char>(spec[0] & ~0x20);
    if (auto [at, added] = seen.emplace(letter, spec); !added) {
      message = origin + " 把盘符 " + letter + " 映射了两次：“" + at->second + "”和“" + spec + "”。";
      return false;
    }
  }
  std::string english;
  if (!platform::ConfigureDrives(specs, env_value, english)) {
    // Every case above is caught first; this keeps a refusal readable all the same.
    message = "盘符映射无效：" + english;
    return false;
  }
  message.clear();
  return true;
}

}  // namespace app

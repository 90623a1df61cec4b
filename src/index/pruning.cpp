/*
 * Prepares the options for the library's deletion walk and translates between its host paths and
 * the caller's relative ones. FindObsoleteFiles runs the same walk through DeleteObsoleteFiles
 * with a callback that refuses each deletion and collects the paths. A library reference must be
 * held around either call, or the entry point is null and ERROR_PROC_NOT_FOUND comes back.
 */
#include "index/pruning.h"

#include <algorithm>
#include <vector>

#include "index/index_library.h"
#include "platform/win_types.h"
#include "platform/paths.h"
#include "platform/text.h"

uint32_t DeleteObsoleteFiles(
    const std::u16string& target, const zarquin::NameRules& names,
    const std::function<bool(const std::u16string& relative, uint32_t error)>& on_path,
    const std::u16string& index_file, zarquin::TorrentIndex* index) {
  auto api = IndexLibrary();
  if (api.delete_obsolete_files == nullptr) return ERROR_PROC_NOT_FOUND;
  std::u16string host = LibraryPath(target);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  std::u16string index_host;
  // A named index that cannot be resolved ends the call here. Going on with a null index_path
  // would drop the caller's choice of index and could delete by a different list.
  if (!index_file.empty()) {
    index_host = LibraryPath(index_file);
    if (index_host.empty()) return ERROR_PATH_NOT_FOUND;
  }
  ZqDeleteOptions options{};
  auto flags = [](zarquin::NameCase rule) {
    return rule == zarquin::NameCase::kIgnore ? uint32_t{ZQ_DELETE_IGNORE_CASE} : 0u;
  };
  options.flags = flags(names.base());
  std::vector<ZqNameFolder> folders;
  for (const auto& f : names.Folders())
    folders.push_back(ZqNameFolder{f.path.c_str(), flags(f.rule), 0});
  options.name_folders = folders.empty() ? nullptr : folders.data();
  options.name_folder_count = folders.size();
  options.index_path = index_host.empty() ? nullptr : index_host.c_str();
  options.index = index;
  // The library reports host paths below `host`; the caller hears them as game paths.
  struct Report {
    // Holds references to locals and parameters, so it is valid only during the library call
    // below.
    const std::u16string& root;
    const std::function<bool(const std::u16string&, uint32_t)>& on_path;
  } report{host, on_path};
  if (on_path) {
    options.context = &report;
    options.report = [](void* context, const char16_t* path, uint32_t error) -> uint32_t {
      const auto& r = *static_cast<const Report*>(context);
      try {
        std::u16string relative(path ? path : u"");
        // Cuts the root and one separator by length: with root "/games/ab" (9),
        // "/games/ab/x/y.dat" loses 10 characters and becomes "x/y.dat". The min keeps a path
        // equal to the root, or a null one, within bounds.
        relative.erase(0, std::min(relative.size(), r.root.size() + 1));
        return r.on_path(platform::ToBackslash(relative), error) ? 1u : 0u;
      } catch (...) {
        return 1u;  // no exception crosses the library's boundary; what is unsure stays
      }
    };
  }
  return api.delete_obsolete_files(host.c_str(), &options);
}

uint32_t FindObsoleteFiles(const std::u16string& target, const zarquin::NameRules& names,
                           zarquin::TorrentIndex* index, std::vector<std::u16string>& found) {
  return DeleteObsoleteFiles(
      target, names,
      [&found](const std::u16string& relative, uint32_t error) {
        // Reports with an error code are left out of the list and show only in the walk's return
        // code, if there.
        if (error == 0) found.push_back(relative);
        return true;  // keep everything: this only asks
      },
      {}, index);
}

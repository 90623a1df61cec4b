#include "delete.h"

#include <unordered_set>
#include <vector>

#include "create.h"
#include "format.h"
#include "host.h"
#include "index_object.h"
#include "zarquin/host_text.h"

namespace zarquin {
namespace {

constexpr uint32_t kDirNotEmpty = 145;

class Pruner {
 public:
  Pruner(const std::string& root, const DeleteRequest& request) : root_(root), request_(request) {}

  // Everything the index names, and every folder above it.
  void Keep(const IndexObject& index) {
    const Meta& meta = index.meta();
    auto add = [this](const char16_t* text) {
      std::u16string key = request_.names.Key(text);
      for (size_t slash = key.find(u'\\'); slash != std::u16string::npos;
           slash = key.find(u'\\', slash + 1))
        keep_.insert(key.substr(0, slash));
      keep_.insert(std::move(key));
    };
    for (StringRef s : meta.folders) add(meta.Text(s));
    for (const FileRecord& f : meta.files) add(meta.Text(f.path));
  }

  // Prunes the game folder against `index`; what the index lists is gathered only once
  // the folder is open (a folder not there costs nothing).
  uint32_t Run(const IndexObject& index) {
    HostFolder root;
    uint32_t rc = root.Open(root_);
    if (rc != code::kOk) return rc;
    Keep(index);
    Prune(root, "");
    return error_;
  }

 private:
  // The entries of an open folder, read before anything is removed from it.
  std::vector<HostEntry> Entries(HostFolder& folder) {
    std::vector<HostEntry> entries;
    Record(folder.List(entries));
    return entries;
  }

  // Walks a listed folder: keeps what is listed, removes the rest.
  void Prune(HostFolder& folder, const std::string& relative) {
    for (const HostEntry& e : Entries(folder)) {
      const std::string& name = e.name;
      if (relative.empty() &&
          SameName(HostToUtf16(name), kIndexFolderName, request_.names.base()))
        continue;
      std::string path = relative.empty() ? name : relative + '/' + name;
      // A name holding '\\' is never an index path's element (the index cannot hold one),
      // however its key reads.
      bool listed = name.find('\\') == std::string::npos &&
                    keep_.count(request_.names.Key(HostToUtf16(path))) != 0;
      if (e.kind == HostKind::kFolder) {
        if (!Enter(folder, name, path, listed)) continue;
        if (!listed) Remove(folder, name, path, true);
      } else if (!listed) {
        Remove(folder, name, path, false);  // files, links (never their targets) and the rest
      }
    }
  }

  // Empties an unlisted folder.
  void RemoveAll(HostFolder& folder, const std::string& relative) {
    for (const HostEntry& e : Entries(folder)) {
      std::string path = relative + '/' + e.name;
      if (e.kind == HostKind::kFolder) {
        if (Enter(folder, e.name, path, /*listed=*/false)) Remove(folder, e.name, path, true);
      } else {
        Remove(folder, e.name, path, false);
      }
    }
  }

  // Walks into the real folder `name` (never through a link): prunes a listed one, empties
  // an unlisted one. The folder is closed again on return, before anyone removes it.
  bool Enter(HostFolder& folder, const std::string& name, const std::string& path, bool listed) {
    HostFolder child;
    uint32_t rc = child.OpenChild(folder, name);
    if (rc != code::kOk) {
      Record(rc);
      return false;
    }
    if (listed) Prune(child, path);
    else RemoveAll(child, path);
    return true;
  }

  void Remove(HostFolder& folder, const std::string& name, const std::string& relative,
              bool is_folder) {
    std::u16string full = HostToUtf16(root_ + (root_ == "/" ? "" : "/") + relative);
    bool keep = false;
    if (request_.callback != nullptr && request_.callback(full.c_str()) != 0) keep = true;
    if (!keep && request_.report != nullptr && request_.report(request_.context, full.c_str(), 0) != 0)
      keep = true;
    if (keep) {
      kept_any_ = true;
      return;
    }
    uint32_t rc = folder.Remove(name, is_folder);
    if (rc == code::kOk) return;
    // A folder that holds what the callback kept stays, and that is no failure.
    if (is_folder && rc == kDirNotEmpty && kept_any_) return;
    if (request_.report != nullptr) request_.report(request_.context, full.c_str(), rc);
    Record(rc);
  }

  void Record(uint32_t rc) {
    if (error_ == code::kOk) error_ = rc;  // the first failure sticks
  }

  std::string root_;
  const DeleteRequest& request_;
  std::unordered_set<std::u16string> keep_;  // NameKey of every listed path
  uint32_t error_ = code::kOk;
  bool kept_any_ = false;
};

}  // namespace

uint32_t DeleteObsolete(const std::string& folder, const DeleteRequest& request) {
  std::string root = TrimSlashes(folder);
  std::unique_ptr<IndexObject> opened;
  IndexObject* index = request.index;
  if (index == nullptr) {
    std::string fpt =
        request.index_file.empty() ? IndexFileOf(root, ".fpt") : request.index_file;
    IndexObject* raw = nullptr;
    uint32_t rc = OpenIndexFile(fpt, &raw);
    if (rc != code::kOk) return rc;
    opened.reset(raw);
    index = raw;
  }
  // Nothing is deleted on the word of an index that fails its check (an open one has
  // kept the answer of its first check).
  uint32_t rc = index->Verify();
  if (rc != code::kOk) return rc;
  Pruner pruner(root, request);
  return pruner.Run(*index);
}

}  // namespace zarquin

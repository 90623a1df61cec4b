#include "delete.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>
#include <vector>

#include "create.h"
#include "format.h"
#include "host.h"
#include "index_object.h"
#include "zarquin/host_text.h"

namespace zarquin {
namespace {

class Pruner {
 public:
  Pruner(const std::string& root, const DeleteRequest& request) : root_(root), request_(request) {}

  // Everything the index names, and every folder above it.
  void Keep(const IndexObject& index) {
    const Meta& meta = index.meta();
    auto add = [this](const char16_t* text) {
      std::u16string key = NameKey(text, request_.names);
      for (size_t slash = key.find(u'\\'); slash != std::u16string::npos;
           slash = key.find(u'\\', slash + 1))
        keep_.insert(key.substr(0, slash));
      keep_.insert(std::move(key));
    };
    for (StringRef s : meta.folders) add(meta.Text(s));
    for (const FileRecord& f : meta.files) add(meta.Text(f.path));
  }

  uint32_t Run() {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    Prune(fd, "");
    ::close(fd);
    return error_;
  }

 private:
  // Names in the folder open at `fd`, read before anything is removed from it.
  std::vector<std::string> Names(int fd) {
    std::vector<std::string> names;
    int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
      Record(ErrorFromErrno(errno));
      return names;
    }
    DIR* d = ::fdopendir(copy);
    if (d == nullptr) {
      Record(ErrorFromErrno(errno));
      ::close(copy);
      return names;
    }
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
    return names;
  }

  // Walks a listed folder: keeps what is listed, removes the rest.
  void Prune(int fd, const std::string& relative) {
    for (const std::string& name : Names(fd)) {
      if (relative.empty() && SameName(HostToUtf16(name), kIndexFolderName, request_.names))
        continue;
      std::string path = relative.empty() ? name : relative + '/' + name;
      struct stat st{};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Record(ErrorFromErrno(errno));
        continue;
      }
      // A name holding '\\' is never an index path's element (the index cannot hold one),
      // however its key reads.
      bool listed = name.find('\\') == std::string::npos &&
                    keep_.count(NameKey(HostToUtf16(path), request_.names)) != 0;
      if (S_ISDIR(st.st_mode)) {
        int child = OpenFolder(fd, name);
        if (child < 0) continue;
        if (listed) Prune(child, path);
        else RemoveAll(child, path);
        ::close(child);
        if (!listed) Remove(fd, name, path, AT_REMOVEDIR);
      } else if (!listed) {
        Remove(fd, name, path, 0);  // files, links (never their targets) and the rest
      }
    }
  }

  // Empties an unlisted folder.
  void RemoveAll(int fd, const std::string& relative) {
    for (const std::string& name : Names(fd)) {
      std::string path = relative + '/' + name;
      struct stat st{};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Record(ErrorFromErrno(errno));
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        int child = OpenFolder(fd, name);
        if (child < 0) continue;
        RemoveAll(child, path);
        ::close(child);
        Remove(fd, name, path, AT_REMOVEDIR);
      } else {
        Remove(fd, name, path, 0);
      }
    }
  }

  int OpenFolder(int fd, const std::string& name) {
    // O_NOFOLLOW: a folder swapped for a link since the fstatat is not entered.
    int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) Record(ErrorFromErrno(errno));
    return child;
  }

  void Remove(int fd, const std::string& name, const std::string& relative, int flags) {
    std::u16string full = HostToUtf16(root_ + (root_ == "/" ? "" : "/") + relative);
    bool keep = false;
    if (request_.callback != nullptr && request_.callback(full.c_str()) != 0) keep = true;
    if (!keep && request_.report != nullptr && request_.report(request_.context, full.c_str(), 0) != 0)
      keep = true;
    if (keep) {
      kept_any_ = true;
      return;
    }
    if (::unlinkat(fd, name.c_str(), flags) != 0) {
      // A folder that holds what the callback kept stays, and that is no failure.
      if (flags == AT_REMOVEDIR && (errno == ENOTEMPTY || errno == EEXIST) && kept_any_) return;
      uint32_t code = ErrorFromErrno(errno);
      if (request_.report != nullptr) request_.report(request_.context, full.c_str(), code);
      Record(code);
    }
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
  std::string fpt = request.index_file.empty() ? IndexFileOf(root, ".fpt") : request.index_file;
  IndexObject* raw = nullptr;
  uint32_t rc = OpenIndexFile(fpt, &raw);
  if (rc != code::kOk) return rc;
  std::unique_ptr<IndexObject> index(raw);
  rc = index->Verify();  // nothing is deleted on the word of an index that fails it
  if (rc != code::kOk) return rc;
  Pruner pruner(root, request);
  pruner.Keep(*index);
  return pruner.Run();
}

}  // namespace zarquin

/*
 * Builds a game folder's index in memory and stores it as two files. A recursive walk fills the
 * model with folders and files and keeps a parallel list of host paths, so the walk must finish
 * before the hashing that reads both. One reader thread then loads file contents: small files go
 * whole into the model, larger ones travel as chunks through a queue to hasher threads, which
 * write the block digests and hand the buffers back. The calling thread meanwhile reports progress
 * and can cancel. Only a model completed without error is encoded and written.
 */
#include "create.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "format.h"
#include "host.h"
#include "zarquin/host_text.h"

namespace zarquin {

// The size test keeps one character, so "/games/x//" becomes "/games/x" and "//" becomes "/".
std::string TrimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The root already ends in its slash, so adding another is skipped there; the other paths have
// just lost theirs and need one.
std::string IndexFolderOf(const std::string& folder) {
  std::string base = TrimSlashes(folder);
  if (base != "/") base += '/';
  return base + Utf16ToHost(kIndexFolderName);
}

std::string IndexFileOf(const std::string& folder, const char* extension) {
  return IndexFolderOf(folder) + '/' + Utf16ToHost(kIndexFolderName) + extension;
}

namespace {

// Collects folders and files in a fixed order: each folder's entries sorted by their
// UTF-16 names, a folder listed before what it holds. Equal trees give equal indexes.
class Walker {
 public:
  Walker(Model& model, std::vector<std::string>& hosts, std::string* failed)
      : model_(model), hosts_(hosts), failed_(failed) {}

  uint32_t Walk(const std::string& dir, const std::u16string& relative) {
    std::vector<HostEntry> entries;
    std::string failed;
    uint32_t rc = ListFolder(dir, entries, failed);
    if (rc != code::kOk) return Fail(failed, rc);
    std::vector<std::pair<std::u16string, const HostEntry*>> names;
    // The pointers stay valid because entries is not changed after this point; each level of the
    // recursion has its own vector.
    for (const HostEntry& e : entries) names.emplace_back(HostToUtf16(e.name), &e);
    std::sort(names.begin(), names.end());
    for (const auto& [name, entry] : names) {
      // Only at the top level is the index folder left out; a folder of the same name deeper down
      // is indexed like any other.
      if (relative.empty() && name == kIndexFolderName) continue;
      if (entry->kind == HostKind::kOther) continue;  // links, devices, pipes
      std::string host = dir + (dir == "/" ? "" : "/") + entry->name;
      std::u16string path = relative.empty() ? name : relative + u'\\' + name;
      // The limit counts UTF-16 units of the whole relative path, backslashes included. A path
      // that is too long or unsafe ends the walk with an error instead of being skipped, so an
      // index is never built with such an entry silently absent.
      if (path.size() > kMaxPathUnits) return Fail(host, code::kFilenameTooLong);
      if (!IsSafeName(name) || !IsSafeRelativePath(path)) return Fail(host, code::kInvalidName);
      if (entry->kind == HostKind::kFolder) {
        model_.folders.push_back(path);
        rc = Walk(host, path);
        // The inner call has already recorded the path at fault, so the code is passed up without
        // another Fail.
        if (rc != code::kOk) return rc;
        continue;
      }
      ModelFile f;
      f.path = path;
      f.name = name;
      f.attributes = entry->attributes;
      f.write_time = entry->write_seconds;
      f.size = entry->size;
      model_.files.push_back(std::move(f));
      // Pushed together with the model's file, so hosts_[i] is the path of files[i]; the hashing
      // relies on the two lists staying in step.
      hosts_.push_back(host);
    }
    return code::kOk;
  }

 private:
  uint32_t Fail(const std::string& host, uint32_t rc) {
    if (failed_ != nullptr) *failed_ = host;
    return rc;
  }
  Model& model_;
  std::vector<std::string>& hosts_;
  std::string* failed_;
};

// Reads the files on one thread and hashes their 32 KiB blocks on several, in chunks of
// 4 MiB drawn from a fixed set of buffers. Progress is reported on the calling thread.
class HashPipeline {
 public:
  HashPipeline(Model& model, const std::vector<std::string>& hosts, const CreateSettings& settings)
      : model_(model), hosts_(hosts), settings_(settings) {}

  uint32_t Run() {
    uint64_t total = 0;
    for (ModelFile& f : model_.files) {
      total += f.size;
      // With a limit of 4096, a file of 4096 bytes is stored inline and one of 4097 gets a digest
      // instead. An empty file gets neither inline data nor digests.
      f.is_inline = f.size != 0 && f.size <= settings_.inline_limit;
      // Rounds up to whole blocks: with 32 KiB blocks, 100000 bytes make 3 full blocks and a
      // partial one, so 4 digests. Sizing them before any thread starts lets the hashers write
      // their slots without a lock.
      if (!f.is_inline) f.digests.resize(f.size / kBlockBytes + (f.size % kBlockBytes != 0));
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1. An
    // explicit request is capped at 64.
    unsigned hashers = settings_.hash_threads != 0
                           ? std::min(settings_.hash_threads, 64u)
                           : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // Bounds the memory in flight: 4 hashers give 10 buffers, and the reader waits once they are
    // all in use.
    buffers_left_ = 2 * hashers + 2;  // allocated when first needed
    std::vector<std::thread> threads;
    // Set before the first thread starts, since the loop below takes 0 to mean that the reader and
    // the hashers have all left.
    running_ = hashers + 1;
    threads.emplace_back([this] { Reader(); });
    for (unsigned i = 0; i < hashers; ++i) threads.emplace_back([this] { Hasher(); });

    // No real byte count equals this, so the first pass always reports, even at 0 bytes done.
    uint64_t reported = UINT64_MAX;
    while (true) {
      uint64_t done;
      bool finished;
      {
        std::unique_lock lock(mu_);
        // A notification alone does not end this wait, because the predicate asks for running_ ==
        // 0. Reports therefore come about every 100 ms, and once more at the end if the count has
        // moved.
        cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return running_ == 0; });
        done = done_bytes_;
        finished = running_ == 0;
      }
      if (settings_.progress != nullptr && done != reported) {
        reported = done;
        // Called with mu_ released, so a slow callback does not hold up the workers. A non-zero
        // result on the last report still makes Run return kCancelled, as error_ is read
        // afterwards.
        if (settings_.progress(settings_.context, done, total) != 0) Stop(code::kCancelled);
      }
      if (finished) break;
    }
    for (auto& t : threads) t.join();
    return error_;
  }

 private:
  static constexpr size_t kChunkSize = 1 << 20;  // a multiple of the block size

  struct Chunk {
    size_t file;
    uint64_t offset;
    size_t length;
    std::unique_ptr<uint8_t[]> data;
  };

  // Takes mu_ itself, so the caller must not hold it. Waiting threads are woken to see stop_ and
  // leave.
  void Stop(uint32_t rc) {
    std::lock_guard lock(mu_);
    if (error_ == code::kOk) error_ = rc;  // the first failure sticks
    stop_ = true;
    cv_.notify_all();
  }

  void Exit() {
    std::lock_guard lock(mu_);
    --running_;
    cv_.notify_all();
  }

  void Reader() {
    uint32_t rc = ReadAll();
    if (rc != code::kOk) Stop(rc);
    {
      std::lock_guard lock(mu_);
      // Set after the last chunk is queued; the notification in Exit wakes hashers waiting for it.
      reader_done_ = true;
    }
    Exit();
  }

  uint32_t ReadAll() {
    for (size_t i = 0; i < model_.files.size(); ++i) {
      ModelFile& f = model_.files[i];
      if (f.size == 0) continue;
      HostFile file;
      uint32_t rc = file.Open(hosts_[i], /*no_follow=*/true);
      if (rc == code::kOk) rc = ReadFile(i, file);
      if (rc != code::kOk) return Fail(i, rc);
    }
    return code::kOk;
  }

  uint32_t ReadFile(size_t i, HostFile& file) {
    ModelFile& f = model_.files[i];
    if (!file.regular() || file.size() != f.size)
      return code::kReadFault;  // the file changed since the walk
    file.HintSequential();
    // Gives a kFileCorrupt from ReadAt the same code as a size that differs from the walk's.
    auto shrank = [](uint32_t rc) { return rc == code::kFileCorrupt ? code::kReadFault : rc; };
    if (f.is_inline) {
      f.inline_data.resize(f.size);
      uint32_t rc = file.ReadAt(0, f.size, f.inline_data.data());
      if (rc != code::kOk) return shrank(rc);
      std::lock_guard lock(mu_);
      done_bytes_ += f.size;
      cv_.notify_all();
      return code::kOk;
    }
    // A file of 2.5 MiB gives chunks at 0, 1 MiB and 2 MiB, the last one 512 KiB long.
    for (uint64_t offset = 0; offset < f.size; offset += kChunkSize) {
      Chunk chunk{i, offset, static_cast<size_t>(std::min<uint64_t>(kChunkSize, f.size - offset)),
                  nullptr};
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !free_.empty() || buffers_left_ != 0; });
        // Returns kOk because the reason for stopping is already in error_.
        if (stop_) return code::kOk;
        // Returned buffers are reused before a new one is allocated, so a small game may not need
        // the full set. If none is free, the wait has ensured that buffers_left_ is not 0.
        if (free_.empty()) {
          --buffers_left_;
          chunk.data.reset(new uint8_t[kChunkSize]);  // not zero-filled: the read fills it
        } else {
          chunk.data = std::move(free_.back());
          free_.pop_back();
        }
      }
      // The read runs without the lock, so hashers can take and return chunks meanwhile.
      uint32_t rc = file.ReadAt(offset, chunk.length, chunk.data.get());
      std::lock_guard lock(mu_);
      if (rc != code::kOk) {
        free_.push_back(std::move(chunk.data));
        return shrank(rc);
      }
      work_.push_back(std::move(chunk));
      cv_.notify_all();
    }
    return code::kOk;
  }

  void Hasher() {
    Md5 md5;
    while (true) {
      Chunk chunk;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || reader_done_ || !work_.empty(); });
        // A stop abandons what is queued. When the reader is done, the hashers go on until the
        // queue is empty.
        if (stop_ || work_.empty()) break;
        chunk = std::move(work_.front());
        work_.pop_front();
      }
      ModelFile& f = model_.files[chunk.file];
      bool ok = true;
      for (size_t at = 0; ok && at < chunk.length; at += kBlockBytes) {
        size_t n = std::min<size_t>(kBlockBytes, chunk.length - at);
        // The chunk at 1 MiB with at = 32 KiB gives slot 33. Chunks start on block boundaries and
        // do not overlap, so no two hashers write the same digest.
        auto& digest = f.digests[(chunk.offset + at) / kBlockBytes];
        ok = md5.Start() && md5.Add(chunk.data.get() + at, n) && md5.Finish(digest.data());
      }
      // Must come before the lock below, because Stop locks the same mutex.
      if (!ok) Stop(code::kIoDevice);
      std::lock_guard lock(mu_);
      // Returned even after a failed hash; the notification lets a reader waiting for a buffer go
      // on.
      free_.push_back(std::move(chunk.data));
      done_bytes_ += chunk.length;
      cv_.notify_all();
    }
    Exit();
  }

  uint32_t Fail(size_t file, uint32_t rc) {
    if (settings_.failed_path != nullptr) {
      std::lock_guard lock(mu_);
      *settings_.failed_path = hosts_[file];
    }
    return rc;
  }

  Model& model_;
  const std::vector<std::string>& hosts_;
  const CreateSettings& settings_;

  std::mutex mu_;
  std::condition_variable cv_;  // every change of the state below
  std::deque<Chunk> work_;                           // guarded by mu_
  std::vector<std::unique_ptr<uint8_t[]>> free_;     // guarded by mu_
  unsigned buffers_left_ = 0;                        // guarded by mu_: not yet allocated
  bool reader_done_ = false;                         // guarded by mu_
  bool stop_ = false;                                // guarded by mu_
  uint32_t error_ = code::kOk;                       // guarded by mu_; read after the joins
  uint64_t done_bytes_ = 0;                          // guarded by mu_
  unsigned running_ = 0;                             // guarded by mu_
};

}  // namespace

// The output is handed only to EncodeIndex, so a failed check, walk or hash leaves it untouched.
uint32_t BuildIndex(const std::string& folder, uint64_t game_id, const CreateSettings& settings,
                    std::vector<uint8_t>& out) {
  std::string root = TrimSlashes(folder);
  uint32_t checked = CheckFolder(root);
  if (checked != code::kOk) return checked;
  Model model;
  model.game_id = game_id;
  std::vector<std::string> hosts;
  uint32_t rc = Walker(model, hosts, settings.failed_path).Walk(root, u"");
  if (rc != code::kOk) return rc;
  rc = HashPipeline(model, hosts, settings).Run();
  if (rc != code::kOk) return rc;
  return EncodeIndex(model, out);
}

uint32_t CreateIndexFiles(const std::string& folder, uint64_t game_id,
                          const CreateSettings& settings) {
  std::vector<uint8_t> bytes;
  // The whole index is built before the folder is made or a file is written, so a failed or
  // cancelled build leaves existing index files as they were.
  uint32_t rc = BuildIndex(folder, game_id, settings, bytes);
  if (rc != code::kOk) return rc;
  std::string dir = IndexFolderOf(folder);
  rc = MakeFolder(dir);
  if (rc != code::kOk) return rc;
  rc = WriteFileAtomically(IndexFileOf(folder, ".tor"), bytes.data(), bytes.size());
  if (rc != code::kOk) return rc;
  return WriteFileAtomically(IndexFileOf(folder, ".fpt"), bytes.data(), bytes.size());
}

}  // namespace zarquin

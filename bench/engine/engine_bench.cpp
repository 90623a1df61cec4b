// engine_bench compare [blocks]   ReadEntries and CompareWithIndex of two big indexes
// engine_bench scan [games] [index_mib ...]   drive scan whose targets all carry indexes
// engine_bench sparse-game DIR GIB PER_MILLE   writes DIR/G: GIB sparse files of 1 GiB with
//   PER_MILLE of their blocks holding random data, and its index (for bench/bench_scale.sh)
//
// Prints one table line per measurement: median of 3 runs, peak RSS of the process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "format.h"
#include "index/comparison.h"
#include "index/index_library.h"
#include "index/torrent_file.h"
#include "platform/drives.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "scan/folder_scan.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kIdx = "7a3f09c1e5d84b26a0f3c7e9128d5b64";

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakRssMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A game of `blocks` blocks in files of 1 GiB (32768 blocks); digests from `seed`, with
// every `change_every`-th block given another digest (0: none).
zarquin::Model MakeModel(uint64_t blocks, uint32_t seed, uint64_t change_every) {
  zarquin::Model model;
  model.game_id = 4242;
  model.folders = {u"data"};
  std::mt19937_64 rng(seed);
  uint64_t left = blocks, n = 0, index = 0;
  while (left > 0) {
    uint64_t count = std::min<uint64_t>(left, 32768);
    zarquin::ModelFile f;
    f.path = u"data\\pack" + platform::FromUtf8(std::to_string(index++)) + u".pak";
    f.name = f.path;
    f.attributes = 0x20;
    f.write_time = 1600000000;
    f.size = count * 32768;
    f.digests.resize(count);
    for (auto& d : f.digests) {
      uint64_t a = n * 0x9E3779B97F4A7C15ull, b = ~n;
      if (change_every && n % change_every == 0) b ^= rng();
      std::memcpy(d.data(), &a, 8);
      std::memcpy(d.data() + 8, &b, 8);
      ++n;
    }
    model.files.push_back(std::move(f));
    left -= count;
  }
  return model;
}

void WriteIndex(const std::string& game, const std::vector<uint8_t>& bytes) {
  fs::create_directories(game + "/" + kIdx);
  for (const char* ext : {".tor", ".fpt"}) {
    std::ofstream out(game + "/" + kIdx + "/" + kIdx + ext, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

std::vector<uint8_t> Encode(const zarquin::Model& model) {
  std::vector<uint8_t> bytes;
  if (zarquin::EncodeIndex(model, bytes) != 0) {
    std::fprintf(stderr, "encoding failed\n");
    std::exit(1);
  }
  return bytes;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Compare(uint64_t blocks, const std::string& root) {
  WriteIndex(root + "/s/G", Encode(MakeModel(blocks, 1, 0)));
  WriteIndex(root + "/t/G", Encode(MakeModel(blocks, 2, 100)));  // 1% of the blocks differ
  uint64_t index_bytes = fs::file_size(root + "/s/G/" + kIdx + "/" + kIdx + ".fpt");
  platform::DriveTable::Instance().Set({{u'S', root + "/s"}, {u'T', root + "/t"}});
  std::vector<double> read_s, compare_s;
  uint64_t total = 0;
  for (int run = 0; run < 3; ++run) {
    auto t0 = Clock::now();
    TorrentFile source(u"S:\\G", u".tor");
    TorrentFile::FileList files;
    BlockList list;
    if (!source.ReadEntries(files, list)) return 1;
    read_s.push_back(Seconds(t0));
    auto t1 = Clock::now();
    TorrentFile target(u"T:\\G", u".fpt");
    total = 0;
    if (!CompareWithIndex(source, target, files, list, total, zarquin::NameCase::kIgnore)) return 1;
    MergeBlockRuns(files, list);
    compare_s.push_back(Seconds(t1));
  }
  std::printf("index of %llu blocks (%.1f MiB on disk)\n", static_cast<unsigned long long>(blocks),
              index_bytes / 1048576.0);
  std::printf("  ReadEntries (open + read):           %6.3f s  (goal < 1 s)\n", Median(read_s));
  std::printf("  CompareWithIndex (target read too):  %6.3f s  (goal < 3 s)\n", Median(compare_s));
  std::printf("  bytes to copy %llu (1%% of the blocks)\n", static_cast<unsigned long long>(total));
  std::printf("  peak RSS %ld MiB (goal < 1024)\n", PeakRssMib());
  return 0;
}

int Scan(int games, const std::vector<double>& index_mibs, const std::string& root) {
  for (double mib : index_mibs) {
    // Blocks dominate a big index: 20 bytes each.
    uint64_t blocks = static_cast<uint64_t>(mib * 1048576.0 / 20.0);
    std::string base = root + "/scan" + std::to_string(static_cast<int>(mib));
    fs::remove_all(base);
    std::string proto = base + "/proto";
    WriteIndex(proto, Encode(MakeModel(blocks, 3, 0)));
    uint64_t bytes = fs::file_size(proto + "/" + kIdx + "/" + kIdx + ".fpt");
    // Every game folder on both drives holds hard links of the same index files, so the
    // disk holds one copy whatever the count.
    for (const char* side : {"s", "t"}) {
      for (int g = 0; g < games; ++g) {
        std::string game = base + "/" + side + "/Group" + std::to_string(g / 50) + "/Game" + std::to_string(g);
        fs::create_directories(game + "/" + kIdx);
        for (const char* ext : {".tor", ".fpt"})
          fs::create_hard_link(proto + "/" + kIdx + "/" + kIdx + ext, game + "/" + kIdx + "/" + kIdx + ext);
      }
    }
    platform::DriveTable::Instance().Set({{u'S', base + "/s"}, {u'T', base + "/t"}});
    std::vector<double> times;
    size_t found = 0;
    for (int run = 0; run < 3; ++run) {
      auto t0 = Clock::now();
      auto list = RunScanJob(std::make_shared<FolderScan>(u'S', 3), u'T');
      times.push_back(Seconds(t0));
      found = list.size();
    }
    double t = Median(times);
    std::printf("scan of %d games, index %.1f MiB each: %.3f s, %.3f ms per game (%zu delivered: one id)\n",
                games, bytes / 1048576.0, t, t * 1000.0 / games, found);
    fs::remove_all(base);
  }
  return 0;
}

// A game of `gib` files of 1 GiB that are holes except `per_mille` of the game's blocks,
// which hold random data and lie in its first files (so that a sync onto the same game
// with holes there needs the free space of those files only, not of the whole game); its
// index is encoded from the same model, so no byte of the holes is read or hashed: a
// 100 GB game costs a few hundred MiB of disk and seconds to make. The files carry the
// index's write time, so a later sync trusts the target's index.
int SparseGame(const std::string& dir, uint64_t gib, uint64_t per_mille) {
  constexpr uint64_t kBlocksPerFile = 32768;
  constexpr uint32_t kTime = 1600000000;
  std::vector<uint8_t> block(32768, 0);
  std::array<uint8_t, 16> zero_digest{};
  Md5Buffer(block.data(), block.size(), zero_digest.data());
  std::string game = dir + "/G";
  fs::create_directories(game + "/data");
  zarquin::Model model;
  model.game_id = 4242;
  model.folders = {u"data"};
  std::mt19937_64 rng(per_mille * 7919 + gib);
  uint64_t to_change = gib * kBlocksPerFile * per_mille / 1000;
  for (uint64_t n = 0; n < gib; ++n) {
    std::string name = "pack" + std::to_string(n) + ".pak";
    std::string path = game + "/data/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kBlocksPerFile * 32768)) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    zarquin::ModelFile f;
    f.path = u"data\\" + platform::FromUtf8(name);
    f.name = f.path;
    f.attributes = 0x20;
    f.write_time = kTime;
    f.size = kBlocksPerFile * 32768;
    f.digests.assign(kBlocksPerFile, zero_digest);
    // Every other block from the file's start, so that runs of one block are written.
    for (uint64_t b = 0; b < kBlocksPerFile && to_change > 0; b += 2, --to_change) {
      for (auto& byte : block) byte = static_cast<uint8_t>(rng());
      if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(b * 32768)) != 32768) {
        std::perror(path.c_str());
        return 1;
      }
      Md5Buffer(block.data(), block.size(), f.digests[b].data());
    }
    timespec times[2] = {{kTime, 0}, {kTime, 0}};
    ::futimens(fd, times);
    ::close(fd);
    model.files.push_back(std::move(f));
  }
  WriteIndex(game, Encode(model));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "compare";
  if (LoadIndexLibrary() != 0) {
    std::fprintf(stderr, "index library: %s\n", IndexLibraryLoadError().c_str());
    return 1;
  }
  std::string root = fs::temp_directory_path().string() + "/plexor-engine-bench-" + std::to_string(getpid());
  fs::create_directories(root);
  int rc;
  if (mode == "compare") {
    rc = Compare(argc > 2 ? std::stoull(argv[2]) : 3000000, root);
  } else if (mode == "scan") {
    int games = argc > 2 ? std::stoi(argv[2]) : 2000;
    std::vector<double> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::stod(argv[i]));
    if (sizes.empty()) sizes = {1, 50};
    rc = Scan(games, sizes, root);
  } else if (mode == "sparse-game" && argc == 5) {
    rc = SparseGame(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
  } else {
    std::fprintf(stderr,
                 "usage: engine_bench compare [blocks] | scan [games] [index_mib ...] |"
                 " sparse-game DIR GIB PER_MILLE\n");
    rc = 2;
  }
  fs::remove_all(root);
  ReleaseIndexLibrary();
  return rc;
}

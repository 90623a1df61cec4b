// Benchmarks of the index library (run by bench_index.sh, never by the tests).
//
//   bench_index md5 SECONDS                 Md5Buffer over 32 KiB blocks, one core: MiB/s
//   bench_index create FOLDER THREADS       zq_create_torrent_ex of FOLDER with THREADS hashing
//                                           threads (0: one per core), best of 3: seconds
//   bench_index make-index BLOCKS FILE      writes a synthetic index of BLOCKS blocks
//   bench_index read-index FILE             opens it (the scan's open), then reads it in
//                                           full as the engine does; times and memory
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "format.h"
#include "platform/md5.h"
#include "zarquin/host_text.h"
#include "zarquin/zarquin.h"

namespace {

using Clock = std::chrono::steady_clock;
// Measures an index library's speed and memory use from the command line, one mode per run. The
// first argument picks a benchmark, which prints its figures on stdout and whose return value
// becomes the exit code. Timings take a steady clock point and ask for the seconds elapsed since
// it, so wall clock changes do not disturb them. The modes share no state in memory; the synthetic
// index that one mode writes to disk can serve as input to the mode that reads an index.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident memory of this process in bytes (VmRSS).
uint64_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // rfind with position 0 tests the prefix only. strtoull skips the padding after the six
  // characters and stops at the unit, so "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152. Without
  // such a line the result is 0.
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}

int Md5(double seconds) {
  std::vector<uint8_t> data(256 << 20);
  std::mt19937_64 rng(1);
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(data.data() + i, &v, 8);
  }
  uint8_t digest[16];
  uint64_t bytes = 0;
  auto start = Clock::now();
  while (Seconds(start) < seconds) {
    // The clock is checked only between passes over the whole 256 MiB, so a run can exceed the
    // requested time by up to one pass. The rate stays right because it divides by the time really
    // elapsed.
    for (size_t at = 0; at < data.size(); at += zarquin::kBlockBytes)
      Md5Buffer(data.data() + at, zarquin::kBlockBytes, digest);
    bytes += data.size();
  }
  std::printf("md5_mib_s %.1f\n", static_cast<double>(bytes) / (1 << 20) / Seconds(start));
  return 0;
}

int Create(const std::string& folder, uint32_t threads) {
  double best = 1e9;
  ZqCreateOptions options{sizeof(ZqCreateOptions), ~0u, nullptr, nullptr, nullptr, 0, threads};
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    // The converted path is a temporary that lives until the call returns, so its pointer stays
    // valid throughout. Its conversion falls inside the measured time.
    uint32_t rc = zq_create_torrent_ex(zarquin::HostToUtf16(folder).c_str(), 1, &options);
    double s = Seconds(start);
    if (rc != 0) {
      std::fprintf(stderr, "create failed: %u\n", rc);
      return 1;
    }
    best = std::min(best, s);
  }
  std::printf("create_seconds %.3f\n", best);
  return 0;
}

// With 2500 blocks, file 0 takes 1000 and its small companion 1, file 1 takes 1000 and file 2 the
// remaining 499: four files in all. The fixed seed makes the digests repeat from run to run.
int MakeIndex(uint64_t blocks, const std::string& path) {
  // Files of 1000 full blocks (32 MiB), the rest in a last file; random digests; one
  // small inline file per 100 large ones.
  zarquin::Model model;
  model.game_id = 77;
  std::mt19937_64 rng(7);
  uint64_t left = blocks;
  for (int n = 0; left > 0; ++n) {
    // n starts at 0, so the first pass adds a folder before back() is called on the list.
    if (n % 100 == 0) model.folders.push_back(u"folder" + zarquin::HostToUtf16(std::to_string(n / 100)));
    std::u16string dir = model.folders.back();
    uint64_t count = std::min<uint64_t>(1000, left);
    zarquin::ModelFile f;
    f.path = dir + u"\\file" + zarquin::HostToUtf16(std::to_string(n)) + u".pak";
    f.name = u"file" + zarquin::HostToUtf16(std::to_string(n)) + u".pak";
    f.attributes = 0x80;
    f.write_time = 1700000000;
    f.size = count * zarquin::kBlockBytes;
    f.digests.resize(count);
    for (auto& d : f.digests)
      for (size_t k = 0; k < 16; k += 8) {
        uint64_t v = rng();
        std::memcpy(d.data() + k, &v, 8);
      }
    model.files.push_back(std::move(f));
    left -= count;
    if (n % 100 == 0 && left > 0) {
      zarquin::ModelFile small;
      small.path = dir + u"\\config" + zarquin::HostToUtf16(std::to_string(n)) + u".ini";
      // Drops the folder and the backslash: "folder0\config0.ini" becomes "config0.ini".
      small.name = small.path.substr(dir.size() + 1);
      small.attributes = 0x80;
      small.size = 1000;
      small.is_inline = true;
      small.inline_data.assign(1000, 'c');
      model.files.push_back(std::move(small));
      // The inline file uses up one block of the requested total. The left > 0 test above keeps
      // this unsigned count from wrapping.
      left -= 1;
    }
  }
  std::vector<uint8_t> bytes;
  uint32_t rc = zarquin::EncodeIndex(model, bytes);
  if (rc != 0) {
    std::fprintf(stderr, "encode failed: %u\n", rc);
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::printf("index_bytes %zu files %zu\n", bytes.size(), model.files.size());
  return out ? 0 : 1;
}

int ReadIndex(const std::string& path) {
  std::u16string wide = zarquin::HostToUtf16(path);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 1;

  // The scan's open: id and stamp only.
  auto start = Clock::now();
  const int kScanOpens = 20;
  for (int i = 0; i < kScanOpens; ++i) {
    zarquin::TorrentIndex* index = nullptr;
    if (zq_open_torrent(wide.c_str(), &index) != 0) return 1;
    uint8_t stamp[16] = {};
    index->GetStamp(stamp);
    // An id of 0 counts as a failed read, so an index to be measured needs a nonzero game id.
    if (index->GetGameId() == 0) return 1;
    zq_close_torrent(index);
  }
  double scan_open = Seconds(start) / kScanOpens;

  // Open and read in full, as the engine's ReadEntries does.
  std::vector<uint8_t> data(zarquin::kBlockBytes);
  // Taken after the block buffer is allocated and zero-filled, so that buffer is not counted as
  // growth.
  uint64_t before = ResidentBytes();
  start = Clock::now();
  zarquin::TorrentIndex* index = nullptr;
  if (zq_open_torrent(wide.c_str(), &index) != 0) return 1;
  char16_t buffer[zarquin::kMaxPath] = {};
  uint64_t blocks = 0, digests = 0, checksum = 0;
  for (uint64_t f = 0; f < index->GetFileCount(); ++f) {
    zarquin::TorrentIndexEntry* e = index->GetEntry(f);
    // Summing the results and printing the sum keeps the reads from being optimised away.
    checksum += e->GetPath(buffer)[0] + e->GetName()[0] + e->GetSize() + e->GetWriteTime() +
                e->GetAttributes();
    for (uint64_t i = 0; i < e->GetBlockCount(); ++i, ++blocks) {
      uint64_t reserved = 0;
      zarquin::TorrentIndexBlock* b = index->GetBlock(e, i, &reserved);
      uint8_t digest[16];
      checksum += b->GetSize();
      // A block that yields no digest has its data read into the shared buffer instead, so blocks
      // minus digests is the number read that way.
      if (b->GetDigest(digest)) {
        ++digests;
        checksum += digest[0];
      } else {
        checksum += b->GetData(data.data());
      }
    }
  }
  double full = Seconds(start);
  // Sampled while the index is still open and before Verify, so the growth covers opening and
  // reading only.
  uint64_t after = ResidentBytes();
  start = Clock::now();
  uint32_t verify = index->Verify();
  double verify_s = Seconds(start);
  zq_close_torrent(index);
  std::printf(
      "index_bytes %lld blocks %llu digests %llu\n"
      "scan_open_ms %.3f\nfull_read_s %.3f\nresident_growth_bytes %llu\nmemory_ratio %.2f\n"
      "verify_with_stamp_s %.3f (rc %u)\n(sum %llu)\n",
      static_cast<long long>(st.st_size), static_cast<unsigned long long>(blocks),
      static_cast<unsigned long long>(digests), scan_open * 1000, full,
      static_cast<unsigned long long>(after - before),
      static_cast<double>(after - before) / static_cast<double>(st.st_size), verify_s, verify,
      static_cast<unsigned long long>(checksum));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // atof turns text that is not a number into 0, which hashes nothing.
  if (mode == "md5" && argc == 3) return Md5(std::atof(argv[2]));
  if (mode == "create" && argc == 4) return Create(argv[2], std::atoi(argv[3]));
  if (mode == "make-index" && argc == 4) return MakeIndex(std::strtoull(argv[2], nullptr, 10), argv[3]);
  if (mode == "read-index" && argc == 3) return ReadIndex(argv[2]);
  std::fprintf(stderr, "usage: bench_index md5 SECONDS | create FOLDER THREADS | make-index BLOCKS FILE | read-index FILE\n");
  return 2;
}

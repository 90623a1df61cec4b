/*
 * Turns a model of folders and files into the bytes of an index file, and turns such bytes back
 * into checked tables. Reading goes header, meta section, block section: each step relies on
 * counts and sizes the one before has proved, and ReadBlock and ComputeStamp rely on all three.
 * Encoding first lays out strings and sizes, then fills a zeroed buffer, adds the checksums and,
 * unless told not to, sends the result through the reading path to get its stamp.
 */
#include "format.h"

#include "host.h"

#include <bit>
#include <cstring>
#include <memory>

#include "checksum.h"

static_assert(std::endian::native == std::endian::little,
              "the index format is little-endian and read in place");

namespace zarquin {
namespace {

// Copied with memcpy because `p` need not be aligned: block records are 20 bytes long, so their
// 64-bit fields fall on odd multiples of 4 as well.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Rounds up to a multiple of 8: 114 becomes 120, while 0 and 120 stay as they are.
uint64_t Align8(uint64_t v) { return (v + 7) & ~uint64_t{7}; }

// Rounds up without adding to `size` first, which could wrap near the top of the range. 0 bytes
// give 0 blocks, 32768 give 1, 32769 give 2.
uint64_t BlocksOf(uint64_t size) { return size / kBlockBytes + (size % kBlockBytes != 0); }

// The callers pass 32-bit counts, so these 64-bit products cannot overflow. One folder, two files
// and 13 units take 8 + 80 + 26 = 114 bytes, padded to 120.
uint64_t MetaSizeFor(uint64_t folders, uint64_t files, uint64_t units) {
  return Align8(folders * kFolderRecordSize + files * kFileRecordSize + units * 2);
}

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

// Only A to Z are folded; any other units must match exactly, whatever the locale.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// A pool string: inside the pool, NUL-terminated, no NUL within, at most 259 units.
bool CheckString(const Meta& meta, StringRef s) {
  if (s.length > kMaxPathUnits) return false;
  const char16_t* pool = meta.pool;
  // Added in 64 bits, so that a large offset plus a length cannot wrap back into the pool. `end`
  // is the terminator's place and must itself lie inside, which also refuses every string when the
  // pool is empty.
  uint64_t end = uint64_t{s.offset} + s.length;
  if (end >= meta.pool_units || pool[end] != 0) return false;
  for (uint64_t i = s.offset; i < end; ++i)
    if (pool[i] == 0) return false;
  return true;
}

StringRef ReadRef(const uint8_t* p) { return {Get32(p), Get32(p + 4)}; }

// MD5 of the system's provider (host.h), fed through a buffer so that millions of small
// fields cost few calls.
class Md5Stream {
 public:
  // `ok_` stays false after the first failure and later provider calls are skipped, so callers
  // need to look only at the result of Finish.
  Md5Stream() { ok_ = md5_.Start(); }
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (used_ + n > sizeof buffer_) Flush();
    // Data that would fill the buffer goes straight to the provider. The buffer is empty by now,
    // either flushed above or never filled, so the bytes keep their order.
    if (n >= sizeof buffer_) {
      ok_ = ok_ && md5_.Add(p, n);
      return;
    }
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
  }
  void Add32(uint32_t v) { Add(&v, 4); }
  void Add64(uint64_t v) { Add(&v, 8); }
  // The length goes in before the text, so that "ab", "c" and "a", "bc" do not hash alike.
  void AddText(const char16_t* s, uint32_t units) {
    Add32(units);
    Add(s, size_t{units} * 2);
  }
  bool Finish(std::array<uint8_t, 16>& out) {
    Flush();
    ok_ = ok_ && md5_.Finish(out.data());
    return ok_;
  }

 private:
  void Flush() {
    if (used_ != 0) ok_ = ok_ && md5_.Add(buffer_, used_);
    used_ = 0;
  }
  Md5 md5_;
  bool ok_ = false;
  uint8_t buffer_[65536];
  size_t used_ = 0;
};

}  // namespace

bool IsSafeName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == 0 || c == u'\\' || c == u'/' || c == u':') return false;
  return true;
}

bool IsSafeRelativePath(std::u16string_view path) {
  // The index folder's name, its length known without counting it on every call.
  static constexpr std::u16string_view kIndexFolder{kIndexFolderName};
  if (path.empty() || path.size() > kMaxPathUnits) return false;
  // One pass over the units (every index's every path is checked as it opens): each
  // element as IsSafeName wants it, the first never the index folder.
  const size_t n = path.size();
  size_t start = 0;
  // Runs one step past the end with a made-up '\', so the last element is checked like the others.
  // In `a\..` the element "a" ends at 1 and ".." at 4, where the path is refused. A leading,
  // doubled or trailing '\' gives an empty element.
  for (size_t i = 0; i <= n; ++i) {
    const char16_t c = i < n ? path[i] : u'\\';
    // Of the units that matter only '\' sorts above ':', so most letters leave the loop body at
    // this first test.
    if (c > u':' && c != u'\\') continue;
    if (c == 0 || c == u'/' || c == u':') return false;
    if (c != u'\\') continue;
    const std::u16string_view element = path.substr(start, i - start);
    if (element.empty() || element == u"." || element == u"..") return false;
    // Nothing of an index may reach into the index folder.
    if (start == 0 && EqualsIgnoreAsciiCase(element, kIndexFolder)) return false;
    start = i + 1;
  }
  return true;
}

// Magic and version are judged before the header's size and checksum, so a file of another version
// reports kInvalidData even if its header is laid out differently. `h` is filled along the way and
// must not be used unless kOk is returned.
uint32_t ParseHeader(const uint8_t* b, uint64_t actual_size, Header& h) {
  if (actual_size < sizeof kMagic) return code::kFileCorrupt;
  if (std::memcmp(b, kMagic, sizeof kMagic) != 0) return code::kInvalidData;
  if (actual_size < 12) return code::kFileCorrupt;
  h.version = Get32(b + 8);
  if (h.version != kFormatVersion) return code::kInvalidData;
  if (actual_size < kHeaderSize) return code::kFileCorrupt;
  if (Get32(b + 12) != kHeaderSize) return code::kFileCorrupt;
  if (Get64(b + 120) != Checksum64(b, 120)) return code::kFileCorrupt;
  if (Get32(b + 112) != 0 || Get32(b + 116) != 0) return code::kFileCorrupt;  // flags
  h.file_size = Get64(b + 16);
  h.game_id = Get64(b + 24);
  std::memcpy(h.stamp.data(), b + 32, 16);
  h.folder_count = Get32(b + 48);
  h.file_count = Get32(b + 52);
  h.block_count = Get64(b + 56);
  h.total_bytes = Get64(b + 64);
  h.string_units = Get32(b + 72);
  h.inline_block_count = Get32(b + 76);
  h.meta_size = Get64(b + 80);
  h.inline_bytes = Get64(b + 88);
  h.meta_checksum = Get64(b + 96);
  h.block_checksum = Get64(b + 104);

  // Every count must fit the file exactly: no slack, no overflow.
  if (h.file_size != actual_size) return code::kFileCorrupt;
  if (h.meta_size != MetaSizeFor(h.folder_count, h.file_count, h.string_units))
    return code::kFileCorrupt;
  // Takes each section off what remains. For a 408-byte file with 120 meta bytes, 3 blocks and 100
  // inline bytes: 280, then 160, then 160 - 60 = 100, which must equal `inline_bytes`.
  uint64_t rest = actual_size - kHeaderSize;
  if (h.meta_size > rest) return code::kFileCorrupt;
  rest -= h.meta_size;
  // Divides instead of multiplying, because a huge `block_count` could wrap the product. Once this
  // holds, the multiplication below cannot exceed `rest`.
  if (h.block_count > rest / kBlockRecordSize) return code::kFileCorrupt;
  rest -= h.block_count * kBlockRecordSize;
  if (h.inline_bytes != rest) return code::kFileCorrupt;
  if (h.inline_block_count > h.block_count) return code::kFileCorrupt;
  if (h.inline_bytes > uint64_t{h.inline_block_count} * kBlockBytes) return code::kFileCorrupt;
  if (h.block_count > 0 && h.file_count == 0) return code::kFileCorrupt;
  return code::kOk;
}

void EncodeHeader(const Header& h, uint8_t* b) {
  // Clears the flag bytes 112 to 119 too, which ParseHeader requires to be zero.
  std::memset(b, 0, kHeaderSize);
  std::memcpy(b, kMagic, sizeof kMagic);
  Put32(b + 8, h.version);
  Put32(b + 12, kHeaderSize);
  Put64(b + 16, h.file_size);
  Put64(b + 24, h.game_id);
  std::memcpy(b + 32, h.stamp.data(), 16);
  Put32(b + 48, h.folder_count);
  Put32(b + 52, h.file_count);
  Put64(b + 56, h.block_count);
  Put64(b + 64, h.total_bytes);
  Put32(b + 72, h.string_units);
  Put32(b + 76, h.inline_block_count);
  Put64(b + 80, h.meta_size);
  Put64(b + 88, h.inline_bytes);
  Put64(b + 96, h.meta_checksum);
  Put64(b + 104, h.block_checksum);
  // Comes last, since it covers the 120 bytes before it.
  Put64(b + 120, Checksum64(b, 120));
}

// `h` must have passed ParseHeader: its size equation is what keeps the two tables and the pool
// inside the `meta_size` bytes. On failure `out` may be partly filled.
uint32_t ParseMeta(const Header& h, const uint8_t* m, Meta& out) {
  if (Checksum64(m, h.meta_size) != h.meta_checksum) return code::kFileCorrupt;
  const uint8_t* folders = m;
  const uint8_t* files = folders + uint64_t{h.folder_count} * kFolderRecordSize;
  const uint8_t* pool = files + uint64_t{h.file_count} * kFileRecordSize;
  const uint8_t* end = pool + uint64_t{h.string_units} * 2;
  for (const uint8_t* p = end; p < m + h.meta_size; ++p)
    if (*p != 0) return code::kFileCorrupt;  // padding

  // The pool (UTF-16 units, little-endian like the host) is read where it lies when it is
  // aligned, which it is in a section read into memory of its own (it starts a multiple of
  // 8 bytes in): not copied, which saves some MiB for a game of many files.
  out.pool_units = h.string_units;
  if (reinterpret_cast<uintptr_t>(pool) % alignof(char16_t) == 0) {
    out.pool = reinterpret_cast<const char16_t*>(pool);
  } else {
    out.own_pool.resize(h.string_units);
    if (h.string_units != 0) std::memcpy(out.own_pool.data(), pool, uint64_t{h.string_units} * 2);
    out.pool = out.own_pool.data();
  }

  out.folders.resize(h.folder_count);
  for (uint32_t i = 0; i < h.folder_count; ++i) {
    StringRef s = ReadRef(folders + uint64_t{i} * kFolderRecordSize);
    // CheckString has to come first: it proves that the range lies in the pool before the path
    // check reads it.
    if (!CheckString(out, s) || !IsSafeRelativePath({out.Text(s), s.length}))
      return code::kFileCorrupt;
    out.folders[i] = s;
  }

  out.files.resize(h.file_count);
  // Files own consecutive runs of blocks, and the start of each run is not stored but summed up
  // here. Files of 3, 0 and 2 blocks start at 0, 3 and 3, and the header must then say 5.
  uint64_t first_block = 0, total = 0;
  for (uint32_t i = 0; i < h.file_count; ++i) {
    const uint8_t* r = files + uint64_t{i} * kFileRecordSize;
    FileRecord& f = out.files[i];
    f.path = ReadRef(r);
    f.name = ReadRef(r + 8);
    f.attributes = Get32(r + 16);
    f.write_time = Get32(r + 20);
    f.size = Get64(r + 24);
    f.block_count = Get64(r + 32);
    f.first_block = first_block;
    if (!CheckString(out, f.path) || !IsSafeRelativePath({out.Text(f.path), f.path.length}))
      return code::kFileCorrupt;
    // The name is not held to the path rules and may be empty.
    if (!CheckString(out, f.name)) return code::kFileCorrupt;
    uint64_t expected = (f.attributes & kDirectoryAttribute) ? 0 : BlocksOf(f.size);
    if ((f.attributes & kDirectoryAttribute) && f.size != 0) return code::kFileCorrupt;
    if (f.block_count != expected) return code::kFileCorrupt;
    // `first_block` never exceeds `h.block_count` thanks to this test, so the subtraction cannot
    // wrap.
    if (f.block_count > h.block_count - first_block) return code::kFileCorrupt;
    first_block += f.block_count;
    if (f.size > UINT64_MAX - total) return code::kFileCorrupt;
    total += f.size;
  }
  // Equality leaves no block without a file; CheckBlocks depends on that to visit every record.
  if (first_block != h.block_count || total != h.total_bytes) return code::kFileCorrupt;
  return code::kOk;
}

// Checks nothing: `number` must be below `h.block_count` and the section must have passed
// CheckBlocks, as the stored inline offset is used as it is. Offsets count from the end of the
// records: with 3 blocks, offset 100 is byte 160 of the section.
BlockView ReadBlock(const Header& h, const uint8_t* blocks, uint64_t number) {
  const uint8_t* r = blocks + number * kBlockRecordSize;
  uint32_t word = Get32(r);
  BlockView v{word & kSizeMask, (word & kInlineFlag) != 0, r + 4};
  if (v.is_inline) v.payload = blocks + h.block_count * kBlockRecordSize + Get64(r + 4);
  return v;
}

uint32_t CheckBlocks(const Header& h, const Meta& meta, const uint8_t* blocks) {
  if (Checksum64(blocks, h.BlockSectionSize()) != h.block_checksum) return code::kFileCorrupt;
  uint64_t inline_offset = 0, inline_count = 0;
  for (const FileRecord& f : meta.files) {
    for (uint64_t i = 0; i < f.block_count; ++i) {
      const uint8_t* r = blocks + (f.first_block + i) * kBlockRecordSize;
      uint32_t word = Get32(r);
      if ((word & ~(kInlineFlag | kSizeMask)) != 0) return code::kFileCorrupt;
      uint32_t size = word & kSizeMask;
      // Every block but the last is full; the last holds the rest (1 to 32768 bytes).
      uint64_t expected = i + 1 < f.block_count ? kBlockBytes : f.size - i * kBlockBytes;
      if (size != expected) return code::kFileCorrupt;
      if (word & kInlineFlag) {
        // Inline data lies in block order, back to back, so no two blocks share bytes.
        if (Get64(r + 4) != inline_offset || Get64(r + 12) != 0) return code::kFileCorrupt;
        if (size > h.inline_bytes - inline_offset) return code::kFileCorrupt;
        inline_offset += size;
        ++inline_count;
      }
    }
  }
  if (inline_offset != h.inline_bytes || inline_count != h.inline_block_count)
    return code::kFileCorrupt;
  return code::kOk;
}

// Hashes the strings' text, not their offsets, so the way the pool is shared does not matter. The
// game id is left out too and can change without a new stamp. The inline flag does count: the same
// file stored inline and as digests gives different stamps.
bool ComputeStamp(const Header& h, const Meta& meta, const uint8_t* blocks,
                  std::array<uint8_t, 16>& stamp) {
  // On the heap because the object carries a 64 KiB buffer.
  auto md5 = std::make_unique<Md5Stream>();
  md5->Add("ZQSTAMP1", 8);
  md5->Add32(h.folder_count);
  md5->Add32(h.file_count);
  md5->Add64(h.block_count);
  for (StringRef s : meta.folders) md5->AddText(meta.Text(s), s.length);
  for (const FileRecord& f : meta.files) {
    md5->AddText(meta.Text(f.path), f.path.length);
    md5->AddText(meta.Text(f.name), f.name.length);
    md5->Add32(f.attributes);
    md5->Add32(f.write_time);
    md5->Add64(f.size);
    md5->Add64(f.block_count);
  }
  for (uint64_t i = 0; i < h.block_count; ++i) {
    BlockView b = ReadBlock(h, blocks, i);
    md5->Add32(b.size | (b.is_inline ? kInlineFlag : 0));
    md5->Add(b.payload, b.is_inline ? b.size : 16);
  }
  return md5->Finish(stamp);
}

namespace {

struct FileStrings {
  StringRef path, name;
};

// Where each string of the model goes in the string pool, and the header's counts and
// sizes. Fails when the model does not describe a valid index.
struct IndexLayout {
  Header header;
  std::vector<char16_t> pool;
  std::vector<StringRef> folders;
  std::vector<FileStrings> files;

  // Adding "ab" to a pool of 3 units returns {3, 2} and leaves 6 units. The casts may cut off
  // large values, so the references hold only once LayOut has checked the final pool size.
  StringRef Add(std::u16string_view s) {
    StringRef r{static_cast<uint32_t>(pool.size()), static_cast<uint32_t>(s.size())};
    pool.insert(pool.end(), s.begin(), s.end());
    pool.push_back(0);
    return r;
  }
};

// Checks only what the writing steps rely on, such as data sizes and digest counts. Path rules are
// left to CheckAndStamp.
uint32_t LayOut(const Model& model, IndexLayout& layout) {
  if (model.folders.size() > UINT32_MAX || model.files.size() > UINT32_MAX)
    return code::kInvalidParameter;
  Header& h = layout.header;
  h.game_id = model.game_id;
  for (const auto& f : model.folders) layout.folders.push_back(layout.Add(f));
  for (const ModelFile& f : model.files) {
    FileStrings r;
    r.path = layout.Add(f.path);
    // A name that ends the path (the usual case) shares its units.
    if (f.name.size() <= f.path.size() &&
        std::u16string_view(f.path).substr(f.path.size() - f.name.size()) == f.name) {
      // With `dir\a.txt` at offset 10, the name `a.txt` becomes {14, 5} and uses the path's
      // terminator. An empty name also lands here, pointing at that terminator.
      r.name = {r.path.offset + static_cast<uint32_t>(f.path.size() - f.name.size()),
                static_cast<uint32_t>(f.name.size())};
    } else {
      r.name = layout.Add(f.name);
    }
    layout.files.push_back(r);
    uint64_t blocks = (f.attributes & kDirectoryAttribute) ? 0 : BlocksOf(f.size);
    if (f.is_inline ? f.inline_data.size() != f.size : f.digests.size() != blocks)
      return code::kInvalidParameter;
    h.block_count += blocks;
    h.total_bytes += f.size;
    if (f.is_inline) {
      h.inline_bytes += f.size;
      h.inline_block_count += static_cast<uint32_t>(blocks);
    }
  }
  if (layout.pool.size() > UINT32_MAX) return code::kInvalidParameter;
  h.folder_count = static_cast<uint32_t>(layout.folders.size());
  h.file_count = static_cast<uint32_t>(model.files.size());
  h.string_units = static_cast<uint32_t>(layout.pool.size());
  h.meta_size = MetaSizeFor(h.folder_count, h.file_count, h.string_units);
  // Needs `meta_size` and the block and inline totals, so it is computed last.
  h.file_size = kHeaderSize + h.meta_size + h.BlockSectionSize();
  return code::kOk;
}

// The folder records, the file records and the string pool, in that order, at `m`.
void WriteMeta(const Model& model, const IndexLayout& layout, uint8_t* m) {
  for (size_t i = 0; i < layout.folders.size(); ++i) {
    Put32(m + i * kFolderRecordSize, layout.folders[i].offset);
    Put32(m + i * kFolderRecordSize + 4, layout.folders[i].length);
  }
  uint8_t* fr = m + layout.folders.size() * kFolderRecordSize;
  for (size_t i = 0; i < model.files.size(); ++i) {
    const ModelFile& f = model.files[i];
    uint8_t* r = fr + i * kFileRecordSize;
    Put32(r, layout.files[i].path.offset);
    Put32(r + 4, layout.files[i].path.length);
    Put32(r + 8, layout.files[i].name.offset);
    Put32(r + 12, layout.files[i].name.length);
    Put32(r + 16, f.attributes);
    Put32(r + 20, f.write_time);
    Put64(r + 24, f.size);
    Put64(r + 32, (f.attributes & kDirectoryAttribute) ? 0 : BlocksOf(f.size));
  }
  // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes.
  if (!layout.pool.empty())
    std::memcpy(fr + model.files.size() * kFileRecordSize, layout.pool.data(), layout.pool.size() * 2);
}

// One record per block in file order, and after them the inline files' bytes.
void WriteBlocks(const Model& model, uint64_t block_count, uint8_t* blocks) {
  uint8_t* record = blocks;
  uint8_t* data = blocks + block_count * kBlockRecordSize;
  uint64_t inline_offset = 0;
  for (const ModelFile& f : model.files) {
    // LayOut counted no blocks for directories, so they must not get records here either.
    if (f.attributes & kDirectoryAttribute) continue;
    uint64_t count = BlocksOf(f.size);
    for (uint64_t i = 0; i < count; ++i, record += kBlockRecordSize) {
      uint32_t size = static_cast<uint32_t>(i + 1 < count ? kBlockBytes : f.size - i * kBlockBytes);
      if (f.is_inline) {
        // The last 8 bytes of the record are not written: they stay zero from EncodeIndex's
        // buffer, as CheckBlocks demands.
        Put32(record, size | kInlineFlag);
        Put64(record + 4, inline_offset);
        std::memcpy(data + inline_offset, f.inline_data.data() + i * kBlockBytes, size);
        inline_offset += size;
      } else {
        Put32(record, size);
        std::memcpy(record + 4, f.digests[i].data(), 16);
      }
    }
  }
}

// Reads the encoded index back with the reader's own rules and puts its stamp into `h`.
uint32_t CheckAndStamp(const std::vector<uint8_t>& out, Header& h) {
  // `meta` may point into `out`, so the bytes must not change until the stamp is computed.
  Header parsed;
  Meta meta;
  uint32_t rc = ParseHeader(out.data(), out.size(), parsed);
  if (rc == code::kOk) rc = ParseMeta(parsed, out.data() + kHeaderSize, meta);
  if (rc == code::kOk) rc = CheckBlocks(parsed, meta, out.data() + parsed.BlockOffset());
  if (rc == code::kOk && !ComputeStamp(parsed, meta, out.data() + parsed.BlockOffset(), h.stamp))
    rc = code::kIoDevice;
  return rc;
}

}  // namespace

uint32_t EncodeIndex(const Model& model, std::vector<uint8_t>& out, bool check) {
  out.clear();
  IndexLayout layout;
  if (uint32_t rc = LayOut(model, layout); rc != code::kOk) return rc;
  Header& h = layout.header;
  // The zero fill also supplies the padding behind the pool, which ParseMeta requires to be zero.
  out.assign(h.file_size, 0);
  uint8_t* meta = out.data() + kHeaderSize;
  uint8_t* blocks = out.data() + h.BlockOffset();
  WriteMeta(model, layout, meta);
  WriteBlocks(model, h.block_count, blocks);
  h.meta_checksum = Checksum64(meta, h.meta_size);
  h.block_checksum = Checksum64(blocks, h.BlockSectionSize());
  // Written with a zero stamp first, because the check needs a complete header to parse. The
  // second call below stores the stamp and renews the header checksum; the section checksums do
  // not cover the header and stay valid.
  EncodeHeader(h, out.data());
  if (!check) return code::kOk;
  if (uint32_t rc = CheckAndStamp(out, h); rc != code::kOk) {
    out.clear();
    return rc;
  }
  EncodeHeader(h, out.data());
  return code::kOk;
}

void RefreshChecksums(std::vector<uint8_t>& file) {
  if (file.size() < kHeaderSize) return;
  uint8_t* b = file.data();
  uint64_t meta_size = Get64(b + 80);
  uint64_t rest = file.size() - kHeaderSize;
  // The stored size may be arbitrary here. If it does not fit, the section checksums are left
  // alone and only the header's is renewed.
  if (meta_size <= rest) {
    Put64(b + 96, Checksum64(b + kHeaderSize, meta_size));
    Put64(b + 104, Checksum64(b + kHeaderSize + meta_size, rest - meta_size));
  }
  Put64(b + 120, Checksum64(b, 120));
}

// `h.file_size` sizes the buffer, so it must equal the header plus both sections, as it does after
// ParseHeader.
std::vector<uint8_t> AssembleIndex(const Header& h, const uint8_t* meta, const uint8_t* blocks) {
  std::vector<uint8_t> out(h.file_size);
  EncodeHeader(h, out.data());
  if (h.meta_size != 0) std::memcpy(out.data() + kHeaderSize, meta, h.meta_size);
  if (h.BlockSectionSize() != 0)
    std::memcpy(out.data() + h.BlockOffset(), blocks, h.BlockSectionSize());
  return out;
}

}  // namespace zarquin

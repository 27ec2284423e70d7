#include "archive/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/parallel_deflate.h"
#include "archive/write_behind.h"
#include "archive/zip_format.h"
#include "lib/os_error.h"
#include "media/unique_fd.h"

namespace qv::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 8 * 1024;

// The archive file behind an 8 KiB write buffer, with the offset of the next
// byte so that headers can be patched once an entry's sizes are known. The
// bytes are written behind as they come (an archive is written front to
// back, then synced whole), so a large one never waits in the cache.
class OutputFile {
 public:
  explicit OutputFile(UniqueFd fd) : fd_(std::move(fd)), behind_(fd_.get()) {}

  std::uint64_t offset() const { return offset_; }

  Status put(const char* data, std::size_t size) {
    while (size > 0) {
      std::size_t n = std::min(size, kChunk - used_);
      std::copy(data, data + n, buffer_ + used_);
      used_ += n;
      data += n;
      size -= n;
      offset_ += n;
      if (used_ == kChunk) {
        if (auto st = flush(); !st) return st;
      }
    }
    return {};
  }
  Status put(const std::string& bytes) { return put(bytes.data(), bytes.size()); }

  Status flush() {
    std::size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(fd_.get(), buffer_ + done, used_ - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return behind_.written_up_to(offset_);
  }

  // Overwrites bytes already written at `at` (flushing the buffer first).
  Status patch(std::uint64_t at, const std::string& bytes) {
    if (auto st = flush(); !st) return st;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  Status sync_and_close() {
    if (auto st = flush(); !st) return st;
    if (::fsync(fd_.get()) != 0) return fail(os_error_text(errno));
    if (int err = fd_.close(); err != 0) return fail(os_error_text(err));
    return {};
  }

 private:
  UniqueFd fd_;
  WriteBehind behind_;
  char buffer_[kChunk];
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
};

// What the central directory needs to know of one written entry.
struct EntryRecord {
  std::string name;
  std::uint16_t version_needed = kVersionNeededDeflate;
  std::uint16_t flags = 0;
  std::uint16_t method = kMethodDeflate;
  DosDateTime when;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t local_offset = 0;
};

// The run of fields that local and central headers share, from "version
// needed" to the extra-field length.
void put_entry_fields(std::string& out, const EntryRecord& e, bool with_sizes, std::uint16_t version_needed,
                      std::uint16_t extra_length) {
  put_u16(out, version_needed);
  put_u16(out, e.flags);
  put_u16(out, e.method);
  put_u16(out, e.when.time);
  put_u16(out, e.when.date);
  put_u32(out, with_sizes ? e.crc : 0);
  put_u32(out, with_sizes ? static_cast<std::uint32_t>(e.compressed) : 0);
  put_u32(out, with_sizes ? static_cast<std::uint32_t>(e.uncompressed) : 0);
  put_u16(out, static_cast<std::uint16_t>(e.name.size()));
  put_u16(out, extra_length);
}

bool has_non_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// A single entry's sizes sit in its local header, which stays free of ZIP64
// marking so that every reader finds the data where the header says; an
// entry past 4 GiB therefore cannot be written.
Failure too_large_entry(const std::string& name) {
  return fail("zip entry " + name + " is larger than 4 GiB, which needs ZIP64 (not supported)");
}

// The end of the central directory: the classic record, preceded by the
// ZIP64 record and its locator when the entry count, the directory's size
// or its offset do not fit the classic fields.
std::string end_records(std::uint64_t entries, std::uint64_t cd_start, std::uint64_t cd_size) {
  const bool zip64 = entries >= kMaxEntries16 || cd_start >= kMax32 || cd_size >= kMax32;
  std::string out;
  if (zip64) {
    const std::uint64_t record_at = cd_start + cd_size;
    put_u32(out, kZip64EndOfCentralSignature);
    put_u64(out, kZip64EndOfCentralSize - 12);  // size of the rest of the record
    put_u16(out, kVersionMadeByUnix);
    put_u16(out, kVersionNeededZip64);
    put_u32(out, 0);  // this disk
    put_u32(out, 0);  // disk with the central directory
    put_u64(out, entries);
    put_u64(out, entries);
    put_u64(out, cd_size);
    put_u64(out, cd_start);
    put_u32(out, kZip64LocatorSignature);
    put_u32(out, 0);  // disk with the ZIP64 record
    put_u64(out, record_at);
    put_u32(out, 1);  // disks in all
  }
  const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(entries, kMaxEntries16));
  put_u32(out, kEndOfCentralSignature);
  put_u16(out, 0);  // this disk
  put_u16(out, 0);  // disk with the central directory
  put_u16(out, count16);
  put_u16(out, count16);
  put_u32(out, static_cast<std::uint32_t>(std::min(cd_size, kMax32)));
  put_u32(out, static_cast<std::uint32_t>(std::min(cd_start, kMax32)));
  put_u16(out, 0);  // comment length
  return out;
}

}  // namespace

struct ZipWriter::State {
  explicit State(UniqueFd fd) : out(std::move(fd)) {}
  ~State() {
    if (deflating) deflateEnd(&z);
  }

  OutputFile out;
  std::vector<EntryRecord> entries;
  bool entry_open = false;
  bool deflating = false;
  bool failed = false;
  bool finished = false;
  z_stream z{};
  char zbuf[kChunk];

  Status failed_with(Failure f) {
    failed = true;
    if (deflating) {
      deflateEnd(&z);
      deflating = false;
    }
    entry_open = false;
    return f;
  }

  Status usable() const {
    if (finished) return fail("zip archive already finished");
    if (failed) return fail("zip writer stopped after an earlier failure");
    return {};
  }

  // Writes the compressed stream's output for the current input; `flush` is
  // Z_NO_FLUSH or Z_FINISH.
  Status pump(int flush) {
    EntryRecord& e = entries.back();
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(zbuf);
      z.avail_out = kChunk;
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return fail("deflate: stream error");
      std::size_t produced = kChunk - z.avail_out;
      e.compressed += produced;
      if (e.compressed > kMax32) return too_large_entry(e.name);
      if (auto st = out.put(zbuf, produced); !st) return st;
      // Without finishing, spare output room means all input was taken.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) return {};
    }
  }

  Status write_bytes(const char* data, std::size_t size) {
    EntryRecord& e = entries.back();
    e.uncompressed += size;
    if (e.uncompressed > kMax32) return too_large_entry(e.name);
    // crc32 takes a 32-bit length; callers pass at most one chunk at a time,
    // but stay correct for any size.
    for (std::size_t done = 0; done < size;) {
      uInt n = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
      e.crc = static_cast<std::uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(data + done), n));
      done += n;
    }
    if (!deflating) {
      e.compressed += size;
      return out.put(data, size);
    }
    for (std::size_t done = 0; done < size;) {
      uInt n = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + done));
      z.avail_in = n;
      if (auto st = pump(Z_NO_FLUSH); !st) return st;
      done += n;
    }
    return {};
  }

  // `own_compressor` false: the caller writes an already deflated stream.
  Status begin(std::string name, std::uint16_t method, int level, std::uint32_t attributes,
               std::optional<std::time_t> modified, bool own_compressor = true) {
    if (name.empty()) return fail("zip entry name is empty");
    if (name.size() > 0xFFFF) return fail("zip entry name is too long");

    EntryRecord e;
    e.name = std::move(name);
    e.method = method;
    e.version_needed = method == kMethodDeflate || e.name.back() == '/' ? kVersionNeededDeflate : kVersionNeededStored;
    e.flags = has_non_ascii(e.name) ? kFlagUtf8 : 0;
    e.when = dos_date_time_utc(modified.value_or(std::time(nullptr)));
    e.external_attributes = attributes;
    e.local_offset = out.offset();

    std::string header;
    put_u32(header, kLocalHeaderSignature);
    // CRC-32 and sizes are patched in by end(); no extra fields.
    put_entry_fields(header, e, /*with_sizes=*/false, e.version_needed, 0);
    header += e.name;
    if (auto st = out.put(header); !st) return st;

    if (method == kMethodDeflate && own_compressor) {
      // Raw deflate (negative window bits): zip supplies its own framing.
      if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("deflate: cannot start the compressor");
      deflating = true;
    }
    entries.push_back(std::move(e));
    entry_open = true;
    return {};
  }

  Status end() {
    if (!entry_open) return {};
    if (deflating) {
      z.next_in = nullptr;
      z.avail_in = 0;
      if (auto st = pump(Z_FINISH); !st) return st;
      deflateEnd(&z);
      deflating = false;
    }
    entry_open = false;
    const EntryRecord& e = entries.back();
    std::string sizes;
    put_u32(sizes, e.crc);
    put_u32(sizes, static_cast<std::uint32_t>(e.compressed));
    put_u32(sizes, static_cast<std::uint32_t>(e.uncompressed));
    return out.patch(e.local_offset + kLocalCrcOffset, sizes);
  }

  Status write_central_directory() {
    const std::uint64_t start = out.offset();
    for (const EntryRecord& e : entries) {
      // An entry that starts past 4 GiB keeps its offset in a ZIP64 extra
      // field of its central header only.
      const bool far = e.local_offset >= kMax32;
      std::string h;
      put_u32(h, kCentralHeaderSignature);
      put_u16(h, kVersionMadeByUnix);
      put_entry_fields(h, e, /*with_sizes=*/true, far ? kVersionNeededZip64 : e.version_needed, far ? 12 : 0);
      put_u16(h, 0);  // comment length
      put_u16(h, 0);  // disk number
      put_u16(h, 0);  // internal attributes
      put_u32(h, e.external_attributes);
      put_u32(h, far ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(e.local_offset));
      h += e.name;
      if (far) {
        put_u16(h, kZip64ExtraId);
        put_u16(h, 8);
        put_u64(h, e.local_offset);
      }
      if (auto st = out.put(h); !st) return st;
    }
    return out.put(end_records(entries.size(), start, out.offset() - start));
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  return ZipWriter(std::make_unique<State>(UniqueFd(fd)));
}

Status ZipWriter::begin_entry(std::string_view name, const ZipEntryOptions& options) {
  if (auto st = s_->usable(); !st) return st;
  if (auto st = s_->end(); !st) return s_->failed_with(st.failure());
  std::uint16_t method = options.method == ZipMethod::Deflate ? kMethodDeflate : kMethodStored;
  std::uint32_t attributes = (S_IFREG | (options.mode & 07777)) << 16;
  if (auto st = s_->begin(std::string(name), method, options.level, attributes, options.modified); !st)
    return s_->failed_with(st.failure());
  return {};
}

Status ZipWriter::write(std::string_view bytes) {
  if (auto st = s_->usable(); !st) return st;
  if (!s_->entry_open) return fail("zip write without an open entry");
  if (auto st = s_->write_bytes(bytes.data(), bytes.size()); !st) return s_->failed_with(st.failure());
  return {};
}

Status ZipWriter::write_from(int fd) {
  if (auto st = s_->usable(); !st) return st;
  if (!s_->entry_open) return fail("zip write without an open entry");
  char buffer[kChunk];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return s_->failed_with(fail(os_error_text(errno)));
    }
    if (n == 0) return {};
    if (auto st = s_->write_bytes(buffer, static_cast<std::size_t>(n)); !st) return s_->failed_with(st.failure());
  }
}

Status ZipWriter::add_file_parallel(std::string_view name, int fd, const ZipEntryOptions& options) {
  if (auto st = s_->usable(); !st) return st;
  if (auto st = s_->end(); !st) return s_->failed_with(st.failure());
  std::uint32_t attributes = (S_IFREG | (options.mode & 07777)) << 16;
  if (auto st = s_->begin(std::string(name), kMethodDeflate, options.level, attributes, options.modified,
                          /*own_compressor=*/false);
      !st)
    return s_->failed_with(st.failure());
  State& s = *s_;
  auto summary = parallel_deflate(fd, options.level, [&s](std::string_view bytes) -> Status {
    EntryRecord& e = s.entries.back();
    e.compressed += bytes.size();
    if (e.compressed > kMax32) return too_large_entry(e.name);
    return s.out.put(bytes.data(), bytes.size());
  }, kParallelDeflateBlock, options.workers);
  if (!summary) return s.failed_with(summary.failure());
  EntryRecord& e = s.entries.back();
  if (summary->size > kMax32) return s.failed_with(too_large_entry(e.name));
  e.crc = summary->crc;
  e.uncompressed = summary->size;
  if (auto st = s.end(); !st) return s.failed_with(st.failure());
  return {};
}

Status ZipWriter::end_entry() {
  if (auto st = s_->usable(); !st) return st;
  if (auto st = s_->end(); !st) return s_->failed_with(st.failure());
  return {};
}

Status ZipWriter::add_bytes(std::string_view name, std::string_view bytes, const ZipEntryOptions& options) {
  if (auto st = begin_entry(name, options); !st) return st;
  if (auto st = write(bytes); !st) return st;
  return end_entry();
}

Status ZipWriter::add_file(std::string_view name, const fs::path& source, const ZipEntryOptions& options) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(os_error_text(errno));
  if (auto st = begin_entry(name, options); !st) return st;
  if (auto st = write_from(in.get()); !st) return st;
  return end_entry();
}

Status ZipWriter::add_directory(std::string_view name, std::optional<std::time_t> modified) {
  if (auto st = s_->usable(); !st) return st;
  if (auto st = s_->end(); !st) return s_->failed_with(st.failure());
  std::string folder(name);
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::uint32_t attributes = ((S_IFDIR | 0755u) << 16) | kDosDirectoryAttribute;
  if (auto st = s_->begin(folder, kMethodStored, 0, attributes, modified); !st) return s_->failed_with(st.failure());
  if (auto st = s_->end(); !st) return s_->failed_with(st.failure());
  return {};
}

Status ZipWriter::finish() {
  if (auto st = s_->usable(); !st) return st;
  if (auto st = s_->end(); !st) return s_->failed_with(st.failure());
  if (auto st = s_->write_central_directory(); !st) return s_->failed_with(st.failure());
  if (auto st = s_->out.sync_and_close(); !st) return s_->failed_with(st.failure());
  s_->finished = true;
  return {};
}

Status finish_zip(ZipWriter& writer, std::string_view context) {
  if (auto st = writer.finish(); !st) return with_step(std::string(context), st.error());
  return {};
}

}  // namespace qv::archive

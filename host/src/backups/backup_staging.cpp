#include "backups/backup_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip_format.h"
#include "lib/fd_io.h"
#include "lib/os_error.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEntryName = "collection.db";
constexpr std::size_t kChunk = 64 * 1024;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly `size` bytes at `offset`; false at the end of the file.
Result<bool> read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

struct EntryPlace {
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t data_offset = 0;
};

Failure corrupt(const std::string& what) { return fail("read backup: invalid zip archive: " + what); }

// Finds "collection.db" through the end record and the central directory,
// then its data after the local header. nullopt when the archive lacks it.
Result<std::optional<EntryPlace>> find_entry(int fd, std::uint64_t file_size) {
  using namespace archive;
  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndOfCentralSize + 0xFFFF));
  if (tail < kEndOfCentralSize) return corrupt("too short");
  std::vector<unsigned char> buf(tail);
  auto ok = read_at(fd, file_size - tail, buf.data(), tail);
  if (!ok) return with_step("read backup", ok.error());
  if (!*ok) return corrupt("too short");
  std::size_t end = std::string::npos;
  for (std::size_t i = tail - kEndOfCentralSize + 1; i-- > 0;) {
    if (u32(&buf[i]) == kEndOfCentralSignature) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return corrupt("no end of central directory");
  std::uint16_t entries = u16(&buf[end + 10]);
  std::uint64_t dir_size = u32(&buf[end + 12]);
  std::uint64_t dir_offset = u32(&buf[end + 16]);
  if (dir_offset + dir_size > file_size) return corrupt("central directory out of range");

  std::vector<unsigned char> dir(static_cast<std::size_t>(dir_size));
  ok = read_at(fd, dir_offset, dir.data(), dir.size());
  if (!ok) return with_step("read backup", ok.error());
  if (!*ok) return corrupt("central directory out of range");

  std::size_t at = 0;
  for (std::uint16_t n = 0; n < entries; ++n) {
    if (at + kCentralHeaderSize > dir.size() || u32(&dir[at]) != kCentralHeaderSignature)
      return corrupt("bad central directory record");
    const unsigned char* h = &dir[at];
    std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
    if (at + kCentralHeaderSize + name_len > dir.size()) return corrupt("bad central directory record");
    std::string_view name(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
    if (name == kEntryName) {
      EntryPlace place;
      place.flags = u16(h + 8);
      place.method = u16(h + 10);
      place.crc = u32(h + 16);
      place.compressed = u32(h + 20);
      place.size = u32(h + 24);
      std::uint64_t local = u32(h + 42);
      unsigned char lh[kLocalHeaderSize];
      ok = read_at(fd, local, lh, sizeof lh);
      if (!ok) return with_step("read backup", ok.error());
      if (!*ok || u32(lh) != kLocalHeaderSignature) return corrupt("bad local header");
      place.data_offset = local + kLocalHeaderSize + u16(lh + 26) + u16(lh + 28);
      if (place.data_offset + place.compressed > file_size) return corrupt("entry data out of range");
      return std::optional<EntryPlace>(place);
    }
    at += kCentralHeaderSize + name_len + extra_len + comment_len;
  }
  return std::optional<EntryPlace>();
}

// Streams the entry's data from `in` into `out`, inflating when deflated,
// and checks the result against the recorded CRC-32 and size.
Status extract(int in, int out, const EntryPlace& place) {
  if (place.flags & 1u) return fail("decompress: the entry is encrypted");
  if (place.method != archive::kMethodStored && place.method != archive::kMethodDeflate)
    return fail("decompress: unsupported compression method " + std::to_string(place.method));
  bool deflated = place.method == archive::kMethodDeflate;

  z_stream z{};
  if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("decompress: cannot start inflate");
  struct InflateEnd {
    z_stream* z;
    bool on;
    ~InflateEnd() {
      if (on) inflateEnd(z);
    }
  } guard{&z, deflated};

  std::vector<unsigned char> input(kChunk), output(kChunk);
  std::uint64_t offset = place.data_offset, remaining = place.compressed, written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  bool stream_end = !deflated && remaining == 0;
  auto emit = [&](const unsigned char* data, std::size_t size) -> Status {
    if (int err = write_all(out, data, size); err != 0) return with_step("decompress", os_error_text(err));
    crc = crc32(crc, data, static_cast<uInt>(size));
    written += size;
    return {};
  };
  while (remaining > 0 && !stream_end) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
    auto ok = read_at(in, offset, input.data(), want);
    if (!ok) return with_step("read backup", ok.error());
    if (!*ok) return fail("decompress: unexpected end of archive");
    offset += want;
    remaining -= want;
    if (!deflated) {
      if (auto s = emit(input.data(), want); !s) return s;
      stream_end = remaining == 0;
      continue;
    }
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(want);
    while (z.avail_in > 0 && !stream_end) {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return fail(std::string("decompress: ") + (z.msg ? z.msg : "corrupt deflate stream"));
      if (auto s = emit(output.data(), output.size() - z.avail_out); !s) return s;
      if (rc == Z_STREAM_END) stream_end = true;
      if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // needs more input
    }
  }
  if (deflated) {
    // Output still buffered inside zlib after the last input chunk.
    while (!stream_end) {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      int rc = inflate(&z, Z_FINISH);
      if (auto s = emit(output.data(), output.size() - z.avail_out); !s) return s;
      if (rc == Z_STREAM_END) stream_end = true;
      else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0))
        return fail("decompress: unexpected end of deflate stream");
    }
  }
  if (written != place.size) return fail("decompress: size does not match the archive's record");
  if (static_cast<std::uint32_t>(crc) != place.crc) return fail("decompress: CRC-32 does not match");
  return {};
}

Status stage(const fs::path& archive_path, const fs::path& target) {
  UniqueFd in(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return with_step("open backup", os_error_text(errno));
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return with_step("read backup", os_error_text(errno));
  auto place = find_entry(in.get(), static_cast<std::uint64_t>(st.st_size));
  if (!place) return place.failure();
  if (!*place) return fail("backup zip is missing collection.db");

  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.valid()) return with_step("stage restore", os_error_text(errno));
  if (auto s = extract(in.get(), out.get(), **place); !s) return s;
  if (::fsync(out.get()) != 0) return with_step("finish staged restore", os_error_text(errno));
  if (int err = out.close(); err != 0) return with_step("finish staged restore", os_error_text(err));
  return {};
}

}  // namespace

Status stage_backup_collection(const fs::path& archive_path, const fs::path& target) {
  Status s = stage(archive_path, target);
  if (!s) ::unlink(target.c_str());
  return s;
}

}  // namespace qv

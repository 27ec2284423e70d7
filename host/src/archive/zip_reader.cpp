/*
 * Turns an open zip file into a list of entries and streams the data of one entry at a time to a
 * sink. Opening works from the tail of the file: the end record locates the central directory, its
 * headers become the entry list, and the overlap check must pass before a reader exists.
 * Extraction goes back to the entry's local header to learn where the data starts, then places a
 * counting and checksumming sink between the decoder and the caller. Offsets and lengths taken
 * from the archive are compared with known bounds by subtraction, so that large 64-bit values
 * cannot wrap past a check.
 */
#include "archive/zip_reader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "archive/entry_codecs.h"
#include "archive/zip_format.h"
#include "lib/fd_io.h"
#include "lib/os_error.h"

namespace qv::archive {

namespace {

// The comment length is a 16-bit field, so this bounds how far before the end of the file the end
// record can start.
constexpr std::size_t kMaxComment = 0xFFFF;

Failure corrupt(const std::string& why) { return fail("corrupt zip archive: " + why); }

// Reads exactly `size` bytes at `offset`; a short read is the archive's
// fault, not the system's.
Status read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
  // pread may return fewer bytes than asked, so the loop continues from what has arrived. It
  // leaves the descriptor's file position alone.
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return corrupt("the file ends early");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Where the central directory lies, in bytes from the start of the file. `end` is the start of the
// ZIP64 record if there is one, otherwise of the classic record, and the directory must not reach
// past it.
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where the records after the directory begin
};

// Finds the end-of-central-directory record (the last one whose comment
// reaches no further than the file) and, when present, the ZIP64 record
// that takes its place.
Result<Directory> locate_directory(int fd, std::uint64_t file_size) {
  if (file_size < kEndOfCentralSize) return fail("not a zip archive (no end of central directory record)");
  const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndOfCentralSize + kMaxComment));
  std::vector<unsigned char> tail(tail_len);
  const std::uint64_t tail_at = file_size - tail_len;
  if (auto st = read_at(fd, tail_at, tail.data(), tail_len); !st) return st.failure();

  // Scans backwards with an unsigned index: the decrement happens in the test, so the first
  // position tried is tail_len - kEndOfCentralSize and the last is 0. A file exactly as long as
  // the record starts with i = 1 and runs the body once, at 0.
  for (std::size_t i = tail_len - kEndOfCentralSize + 1; i-- > 0;) {
    const unsigned char* p = tail.data() + i;
    if (get_u32(p) != kEndOfCentralSignature) continue;
    // The signature bytes can also turn up inside a comment or other data, so a match whose
    // comment would pass the end of the file is skipped. Extra bytes after the comment are
    // tolerated.
    if (i + kEndOfCentralSize + get_u16(p + 20) > tail_len) continue;
    Directory d;
    const std::uint16_t disk = get_u16(p + 4), cd_disk = get_u16(p + 6);
    d.entries = get_u16(p + 10);
    d.size = get_u32(p + 12);
    d.offset = get_u32(p + 16);
    d.end = tail_at + i;

    // A ZIP64 locator sits right before the classic record.
    if (d.end >= kZip64LocatorSize) {
      unsigned char loc[kZip64LocatorSize];
      if (auto st = read_at(fd, d.end - kZip64LocatorSize, loc, sizeof loc); !st) return st.failure();
      if (get_u32(loc) == kZip64LocatorSignature) {
        const std::uint64_t at = get_u64(loc + 8);
        // The first comparison keeps the subtraction in the second from wrapping. Together they
        // require the whole fixed record to fit before the locator.
        if (at > d.end - kZip64LocatorSize || d.end - kZip64LocatorSize - at < kZip64EndOfCentralSize)
          return corrupt("the ZIP64 end record lies outside the archive");
        unsigned char rec[kZip64EndOfCentralSize];
        if (auto st = read_at(fd, at, rec, sizeof rec); !st) return st.failure();
        if (get_u32(rec) != kZip64EndOfCentralSignature) return corrupt("bad ZIP64 end record");
        if (get_u32(rec + 16) != 0 || get_u32(rec + 20) != 0) return fail("zip archives split over several disks are not supported");
        d.entries = get_u64(rec + 32);
        d.size = get_u64(rec + 40);
        d.offset = get_u64(rec + 48);
        d.end = at;
        return d;
      }
    }
    // 0xFFFF is the classic record's placeholder for a value kept in the ZIP64 record, so it does
    // not count as a split archive.
    if ((disk != 0 && disk != 0xFFFF) || (cd_disk != 0 && cd_disk != 0xFFFF))
      return fail("zip archives split over several disks are not supported");
    return d;
  }
  return fail("not a zip archive (no end of central directory record)");
}

// The ZIP64 extended information of a central header: 64-bit values for
// exactly those fields that hold 0xFFFFFFFF, in a fixed order.
Status apply_zip64_extra(ZipEntry& e, const unsigned char* extra, std::size_t len, bool need_size, bool need_csize,
                         bool need_offset) {
  // The extra data is a run of blocks, each a 16-bit id, a 16-bit size and that many bytes of
  // body.
  std::size_t at = 0;
  while (at + 4 <= len) {
    const std::uint16_t id = get_u16(extra + at), size = get_u16(extra + at + 2);
    const unsigned char* body = extra + at + 4;
    // A block claiming more than is left ends the walk without an error of its own; the entry is
    // refused below only if it needed a ZIP64 value.
    if (at + 4 + size > len) break;
    if (id == kZip64ExtraId) {
      // Values are packed without gaps, so a field's position depends on which earlier ones are
      // present: if only the offset is needed, it is read from body + 0, not body + 16.
      std::size_t k = 0;
      auto take = [&](std::uint64_t& field) -> bool {
        if (k + 8 > size) return false;
        field = get_u64(body + k);
        k += 8;
        return true;
      };
      // The left-to-right evaluation of || sets the reading order: uncompressed size, compressed
      // size, local header offset.
      if ((need_size && !take(e.uncompressed_size)) || (need_csize && !take(e.compressed_size)) ||
          (need_offset && !take(e.local_header_offset)))
        return corrupt("short ZIP64 field for " + e.name);
      return {};
    }
    at += 4 + size;
  }
  if (need_size || need_csize || need_offset) return corrupt("missing ZIP64 field for " + e.name);
  return {};
}

Result<std::vector<ZipEntry>> read_directory(int fd, const Directory& d) {
  if (d.offset > d.end || d.size > d.end - d.offset) return corrupt("the central directory lies outside the archive");
  // Must come before the reserve below, since the count is the archive's own claim. With 46-byte
  // headers, a 460-byte directory can hold at most 10 entries, so a false count cannot demand a
  // huge allocation.
  if (d.entries > d.size / kCentralHeaderSize) return corrupt("more entries than the central directory holds");
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(d.entries));
  std::uint64_t at = d.offset;
  const std::uint64_t stop = d.offset + d.size;
  std::vector<unsigned char> rest;
  for (std::uint64_t i = 0; i < d.entries; ++i) {
    unsigned char h[kCentralHeaderSize];
    // `at` never passes `stop`, because each step forward was checked against the remaining bytes
    // first; the subtraction therefore cannot wrap.
    if (stop - at < kCentralHeaderSize) return corrupt("the central directory ends early");
    if (auto st = read_at(fd, at, h, sizeof h); !st) return st.failure();
    if (get_u32(h) != kCentralHeaderSignature) return corrupt("bad central directory header");
    const std::size_t name_len = get_u16(h + 28), extra_len = get_u16(h + 30), comment_len = get_u16(h + 32);
    const std::size_t var_len = name_len + extra_len + comment_len;
    if (stop - at - kCentralHeaderSize < var_len) return corrupt("the central directory ends early");
    // The entry comment is not read, only stepped over when `at` advances.
    rest.resize(name_len + extra_len);
    if (auto st = read_at(fd, at + kCentralHeaderSize, rest.data(), rest.size()); !st) return st.failure();

    ZipEntry e;
    e.made_by = get_u16(h + 4);
    e.flags = get_u16(h + 8);
    e.method = get_u16(h + 10);
    e.crc = get_u32(h + 16);
    e.compressed_size = get_u32(h + 20);
    e.uncompressed_size = get_u32(h + 24);
    e.external_attributes = get_u32(h + 38);
    e.local_header_offset = get_u32(h + 42);
    e.name.assign(reinterpret_cast<const char*>(rest.data()), name_len);
    if (auto st = apply_zip64_extra(e, rest.data() + name_len, extra_len, e.uncompressed_size == kMax32,
                                    e.compressed_size == kMax32, e.local_header_offset == kMax32);
        !st)
      return st.failure();
    entries.push_back(std::move(e));
    at += kCentralHeaderSize + var_len;
  }
  return entries;
}

std::string entry_text(const ZipEntry& e) { return "zip entry " + e.name; }

// Entries whose data runs into the next entry's header are the mark of a
// bomb that unpacks the same bytes many times over; no writer makes them.
// The header's fixed part alone is counted, so the check never reads a byte.
Status refuse_overlaps(const std::vector<ZipEntry>& entries) {
  // Sorts pointers rather than entries, so the list keeps its directory order.
  std::vector<const ZipEntry*> by_offset;
  by_offset.reserve(entries.size());
  for (const auto& e : entries) by_offset.push_back(&e);
  std::sort(by_offset.begin(), by_offset.end(),
            [](const ZipEntry* a, const ZipEntry* b) { return a->local_header_offset < b->local_header_offset; });
  for (std::size_t i = 1; i < by_offset.size(); ++i) {
    const ZipEntry& a = *by_offset[i - 1];
    const ZipEntry& b = *by_offset[i];
    // The distance must cover the fixed header plus the packed data. With a 30-byte header and
    // entries at 0 and 100, the first may hold at most 70 packed bytes; two entries at the same
    // offset give 0 and are refused. The last entry has no successor here, and extract() checks it
    // against data_end_.
    const std::uint64_t room = b.local_header_offset - a.local_header_offset;
    if (room < kLocalHeaderSize || room - kLocalHeaderSize < a.compressed_size)
      return corrupt("entries overlap (" + a.name + " and " + b.name + ")");
  }
  return {};
}

}  // namespace

bool ZipEntry::is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The high byte of made_by names the host system, and the upper attribute bits are read as a Unix
// mode only for that host. Attributes of 0xA1FF0000 give mode 0xA1FF, whose type bits 0xA000 mean
// a symbolic link.
bool ZipEntry::is_symlink() const {
  return (made_by >> 8) == kHostUnix && ((external_attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool ZipEntry::is_encrypted() const {
  return (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || method == kMethodAes;
}

// Also names methods that extract() cannot decode, so its refusals can say what the entry uses.
std::string zip_method_name(std::uint16_t method) {
  switch (method) {
    case kMethodStored: return "stored";
    case 1: return "shrink";
    case 6: return "implode";
    case kMethodDeflate: return "deflate";
    case kMethodDeflate64: return "Deflate64";
    case kMethodBzip2: return "bzip2";
    case kMethodLzma: return "LZMA";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case kMethodZstd: return "Zstandard";
    case kMethodXz: return "XZ";
    case kMethodAes: return "AES";
    default: return "unknown";
  }
}

// The directory's offset is handed on as the limit for entry data. The descriptor moves into the
// reader only after every check has passed.
Result<ZipReader> ZipReader::read(UniqueFd fd) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a zip archive (not a regular file)");
  auto dir = locate_directory(fd.get(), static_cast<std::uint64_t>(st.st_size));
  if (!dir) return dir.failure();
  auto entries = read_directory(fd.get(), *dir);
  if (!entries) return entries.failure();
  if (auto st = refuse_overlaps(*entries); !st) return st.failure();
  return ZipReader(std::move(fd), dir->offset, std::move(*entries));
}

// A linear search in directory order. The result points into entries_, so it must not outlive that
// list.
const ZipEntry* ZipReader::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

Status ZipReader::extract(const ZipEntry& entry, const ByteSink& sink, std::uint64_t* packed_read) const {
  const std::string method = "method " + std::to_string(entry.method) + " (" + zip_method_name(entry.method) + ")";
  if (entry.is_encrypted()) return fail(entry_text(entry) + " is encrypted (" + method + "), which is not supported");

  unsigned char local[kLocalHeaderSize];
  if (entry.local_header_offset > data_end_ || data_end_ - entry.local_header_offset < kLocalHeaderSize)
    return fail(entry_text(entry) + ": its data lies outside the archive");
  if (auto st = read_at(fd_.get(), entry.local_header_offset, local, sizeof local); !st) return st;
  if (get_u32(local) != kLocalHeaderSignature) return fail(entry_text(entry) + ": bad local header");
  // The name and extra lengths come from the local header because they may differ from the central
  // ones. An entry at 1000 with a 30-byte header, 5 name bytes and 4 extra bytes has its data at
  // 1039.
  const std::uint64_t start = entry.local_header_offset + kLocalHeaderSize + get_u16(local + 26) + get_u16(local + 28);
  if (start > data_end_ || data_end_ - start < entry.compressed_size)
    return fail(entry_text(entry) + ": its data lies outside the archive");

  // Counts, checks and passes on what the decoder produces; remembers its
  // own failures apart from the decoder's.
  std::uint64_t written = 0;
  std::uint32_t crc = 0;
  bool sink_failed = false;
  ByteSink bounded = [&](const char* data, std::size_t size) -> Status {
    // `written` never exceeds the declared size, so the subtraction cannot wrap. With 100 declared
    // and 90 written, a chunk of 20 is refused whole and the sink sees none of it.
    if (size > entry.uncompressed_size - written) {
      sink_failed = true;
      return fail(entry_text(entry) + " holds more data than its declared size");
    }
    written += size;
    crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
    if (auto st = sink(data, size); !st) {
      sink_failed = true;
      return st;
    }
    return {};
  };

  ByteSource in(fd_.get(), start, entry.compressed_size, packed_read);
  Status decoded;
  switch (entry.method) {
    case kMethodStored: decoded = decode_stored(in, bounded); break;
    case kMethodDeflate: decoded = decode_deflate(in, bounded); break;
    case kMethodDeflate64: decoded = decode_deflate64(in, bounded); break;
    case kMethodBzip2: decoded = decode_bzip2(in, bounded); break;
    // An LZMA stream in a zip may lack an end marker, so the decoder is given the size at which to
    // stop.
    case kMethodLzma: decoded = decode_lzma(in, bounded, entry.uncompressed_size); break;
    case kMethodXz: decoded = decode_xz(in, bounded); break;
    case kMethodZstd: decoded = decode_zstd(in, bounded); break;
    default: return fail(entry_text(entry) + " uses compression " + method + ", which is not supported");
  }
  // Failures raised in `bounded` return as they are, since they name the entry already or belong
  // to the caller's sink; only the decoder's own errors get the entry name added.
  if (!decoded) return sink_failed ? decoded : fail(entry_text(entry) + ": " + decoded.error());
  if (written != entry.uncompressed_size) return fail(entry_text(entry) + " ends before its declared size");
  // The sink has received the entire output by now, so a caller must discard it when this check
  // fails.
  if (crc != entry.crc) return fail(entry_text(entry) + " fails its CRC-32 check");
  return {};
}

Status ZipReader::extract_to(const ZipEntry& entry, int fd) const {
  return extract(entry, fd_sink(fd));
}

}  // namespace qv::archive

#pragma once
// Reads zip archives from any common writer: the central directory (ZIP64
// records included) gives each entry's name, method, sizes and CRC-32, so
// entries written with data descriptors read like any other. An entry's data
// streams through fixed buffers to a sink or a file descriptor; the reader
// never reads past the entry's compressed size nor writes past its declared
// uncompressed size, and checks the CRC-32 at the end. Methods: stored,
// deflate, Deflate64, bzip2, LZMA, XZ and Zstandard; encrypted entries and
// other methods are refused with a text naming the entry and the method.
// Archives whose entries share or overlap their data are refused as corrupt.
// Limits on what an archive may unpack to are the caller's: unpack_caps.h.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_stream.h"
#include "lib/result.h"
#include "media/unique_fd.h"

namespace qv::archive {

struct ZipEntry {
  std::string name;  // the stored bytes, "/" or "\" separated as written
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;

  // A folder entry: the name ends with "/" or "\".
  bool is_directory() const;
  // A symbolic link made on Unix (the file type in the upper attribute bits).
  bool is_symlink() const;
  bool is_encrypted() const;
};

class ZipReader {
 public:
  // Reads the central directory of the archive open on `fd`; the reader
  // keeps the descriptor. Failures say what is wrong with the archive, for
  // instance "not a zip archive (no end of central directory record)".
  static Result<ZipReader> read(UniqueFd fd);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The first entry whose stored name is exactly `name`, or nullptr.
  const ZipEntry* find(std::string_view name) const;

  // Decodes the entry into `sink` in chunks of at most 64 KiB. The sink's
  // failure comes back unchanged; the archive's own faults read "zip entry
  // <name> ..." (corrupt, cut short, longer than declared, CRC-32 mismatch,
  // encrypted, unsupported method).
  // `packed_read`, when given, counts the entry's compressed bytes handed to
  // the decoder so far (the sink may weigh its output against it).
  Status extract(const ZipEntry& entry, const ByteSink& sink, std::uint64_t* packed_read = nullptr) const;
  // The same into a file descriptor, each chunk written whole.
  Status extract_to(const ZipEntry& entry, int fd) const;

 private:
  ZipReader(UniqueFd fd, std::uint64_t data_end, std::vector<ZipEntry> entries)
      : fd_(std::move(fd)), data_end_(data_end), entries_(std::move(entries)) {}

  UniqueFd fd_;
  std::uint64_t data_end_ = 0;  // entry data lies before the central directory
  std::vector<ZipEntry> entries_;
};

// The method's usual name ("deflate", "AES", ...) or "unknown".
std::string zip_method_name(std::uint16_t method);

}  // namespace qv::archive

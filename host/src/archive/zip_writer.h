#pragma once
// Writes a zip archive to a file, one entry after another, in constant
// memory: entry data streams through 8 KiB buffers (deflate through zlib, or
// stored) and only the central-directory records stay in memory (a parallel
// entry holds a few blocks per core in flight). Entries
// carry Unix attributes ("version made by" Unix) and MS-DOS times taken from
// UTC. Archives past 4 GiB or 65,535 entries get ZIP64 records in the
// central directory and at its end; local headers never carry ZIP64 marking,
// so a single entry past 4 GiB fails with a text that says so. After any
// failure the writer refuses
// further work; the partial file stays where it is for the caller to handle.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "archive/parallel_deflate.h"
#include "lib/result.h"

namespace qv::archive {

enum class ZipMethod { Stored, Deflate };

struct ZipEntryOptions {
  ZipMethod method = ZipMethod::Deflate;
  int level = 6;                         // deflate level, 0..9
  std::uint32_t mode = 0644;             // permission bits of a file entry
  std::optional<std::time_t> modified;   // UTC; the current time when absent
  // add_file_parallel: background work lowers its workers' CPU priority.
  DeflateWorkers workers = DeflateWorkers::foreground;
};

class ZipWriter {
 public:
  // Creates or truncates the archive file at `path`; the failure is the
  // operating system's text.
  static Result<ZipWriter> create(const std::filesystem::path& path);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Starts a file entry; its bytes follow through write() or write_from(),
  // and end_entry() completes it. Starting a new entry or finishing the
  // archive ends an open entry first.
  Status begin_entry(std::string_view name, const ZipEntryOptions& options = {});
  Status write(std::string_view bytes);
  // Copies everything that remains readable from `fd` into the open entry
  // through an 8 KiB buffer; a read failure is the system's text.
  Status write_from(int fd);
  Status end_entry();

  // A whole deflate entry from everything readable in `fd`, compressed in
  // blocks on every core into one deflate stream at `options.level` (the
  // method option is ignored). Meant for large files: a backup's database.
  Status add_file_parallel(std::string_view name, int fd, const ZipEntryOptions& options = {});

  Status add_bytes(std::string_view name, std::string_view bytes, const ZipEntryOptions& options = {});
  // Opens `source` (failure: the system's text) and streams it in.
  Status add_file(std::string_view name, const std::filesystem::path& source, const ZipEntryOptions& options = {});
  // A folder entry: `name` gets a trailing "/" if it lacks one; mode 0755.
  Status add_directory(std::string_view name, std::optional<std::time_t> modified = {});

  // Ends an open entry, writes the central directory and the end record,
  // flushes, syncs the file to disk and closes it.
  Status finish();

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// finish() with its failure reported as `context` + ": " + cause.
Status finish_zip(ZipWriter& writer, std::string_view context);

}  // namespace qv::archive

#pragma once
// The one set of limits for unpacking an archive that came from outside, so
// a small file cannot fill the disk or run for hours. Everything is counted
// on the bytes the decoders actually produce: the sizes an archive declares
// may lie.

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/entry_stream.h"
#include "archive/zip_reader.h"
#include "lib/result.h"

namespace qv::archive {

struct UnpackCaps {
  std::uint64_t members = 250'000;
  std::uint64_t member = 8ull << 30;  // one member, unpacked
  std::uint64_t total = 32ull << 30;  // every member together
  std::uint64_t ratio = 1'000;        // unpacked : packed, past `ratio_floor`
  std::uint64_t ratio_floor = 1ull << 20;
  // What always stays free on the disk that receives the files.
  std::uint64_t disk_reserve = 1ull << 30;
};

// Counts what one unpacking produces. The total is held to the smaller of
// the total cap and the free space of the receiving disk (asked once, at the
// start) less the reserve.
class UnpackBudget {
 public:
  UnpackBudget(const UnpackCaps& caps, std::uint64_t free_bytes);
  // The free space of `folder`'s file system; a failure to ask is the system's text.
  static Result<UnpackBudget> for_folder(const std::filesystem::path& folder, const UnpackCaps& caps = {});

  // "more than N members" when `count` passes the member cap.
  Status check_members(std::uint64_t count) const;

  // Wraps `sink` so that each chunk is counted before it goes on. A refusal
  // reads `what` + ": " + the cap passed, e.g. "zip entry: a.bin: unpacks to
  // more than 1000 times its packed size"; `refused` is then set, so the
  // caller can tell it from the sink's own failures. With `packed_read` (the
  // counter the zip reader fills while decoding) the ratio is weighed against
  // the compressed bytes read so far, so a bomb is refused early in its
  // output rather than at its end; `packed` still bounds it.
  ByteSink metered(std::string what, std::uint64_t packed, ByteSink sink, bool* refused = nullptr,
                   const std::uint64_t* packed_read = nullptr);

  // Extracts `entry` of `zip` into `sink` under this budget, the ratio weighed
  // while decoding.
  Status extract(const ZipReader& zip, const ZipEntry& entry, std::string what, ByteSink sink,
                 bool* refused = nullptr);

  std::uint64_t produced() const { return produced_; }

 private:
  UnpackCaps caps_;
  std::uint64_t total_limit_;
  std::uint64_t produced_ = 0;
};

// "8 GiB", "300 MiB" or "512 bytes": a cap as the refusals name it.
std::string size_text(std::uint64_t bytes);

}  // namespace qv::archive

#pragma once
// Deflates a whole file on every core into ONE raw deflate stream, as pigz
// does: the input is cut into blocks, each block is compressed on its own
// with the previous 32 KiB primed as its dictionary and ends in a sync flush
// (byte-aligned, not final), and the stream closes with an empty final block.
// Any inflater reads the result as a single stream; the ratio stays within a
// hair of one-thread deflate at the same level. Background work (a backup)
// runs its workers at a lower CPU priority, so the window keeps its frames.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "lib/result.h"

namespace qv::archive {

struct DeflateSummary {
  std::uint32_t crc = 0;     // CRC-32 of the input
  std::uint64_t size = 0;    // bytes read
};

// Receives the compressed stream in order; a failure stops the work.
using DeflateSink = std::function<Status(std::string_view)>;

inline constexpr std::size_t kParallelDeflateBlock = 256 * 1024;

// Whether the workers yield the cores to the program's other threads.
enum class DeflateWorkers { foreground, background };

// Reads `fd` to its end. A read failure is the system's text; a sink failure
// is returned as it is.
Result<DeflateSummary> parallel_deflate(int fd, int level, const DeflateSink& sink,
                                        std::size_t block_size = kParallelDeflateBlock,
                                        DeflateWorkers workers = DeflateWorkers::foreground);

}  // namespace qv::archive

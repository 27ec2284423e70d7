#pragma once
// The bytes of a file answer as a GInputStream, for the web view: `length`
// bytes of an open file from `offset`. The file is read in fixed chunks of
// at most kFilePartChunk bytes into the stream's one buffer, and the
// reader's (small) reads are served from it, so an answer never holds more
// than one chunk, even "bytes=0-" of a file of gigabytes. Asynchronous reads
// go to a worker thread only to fill the buffer; the rest complete at once.
// A file that ends before its range fails the read.

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>

#include "media/unique_fd.h"

namespace qv::platform {

inline constexpr std::size_t kFilePartChunk = 1u << 20;

// Takes the descriptor; it is closed with the stream (closed or finalised).
GInputStream* file_part_stream_new(UniqueFd fd, std::uint64_t offset, std::uint64_t length);

}  // namespace qv::platform

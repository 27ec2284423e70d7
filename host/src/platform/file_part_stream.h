#pragma once
// The bytes of a file answer as a GInputStream, for the web view: `length`
// bytes of an open file from `offset`. Each read takes at most
// kFilePartChunk bytes with pread straight into the reader's buffer, so no
// answer ever holds the file or its range in memory, even "bytes=0-" of a
// file of gigabytes. A file that ends early fails the read.

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>

#include "media/unique_fd.h"

namespace qv::platform {

inline constexpr std::size_t kFilePartChunk = 1u << 20;

// Takes the descriptor; it is closed with the stream (closed or finalised).
GInputStream* file_part_stream_new(UniqueFd fd, std::uint64_t offset, std::uint64_t length);

}  // namespace qv::platform

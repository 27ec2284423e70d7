#pragma once
// The plumbing between a zip entry's compressed bytes and its decoder: a
// source that hands out the entry's bytes of the archive file through one
// fixed buffer and never reads past the entry's compressed size, and the
// sink that receives decoded bytes in chunks.

#include <cstdint>
#include <functional>
#include <string_view>

#include "lib/result.h"

namespace qv::archive {

// Receives decoded bytes; a failure stops the decoding and is passed back
// unchanged.
using ByteSink = std::function<Status(const char* data, std::size_t size)>;

class ByteSource {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // The `size` bytes of `fd` starting at `offset`, read with pread so the
  // descriptor's position is never used. `handed_out`, when given, counts
  // the bytes passed to the decoder so far, so that a caller can weigh what
  // the decoder produces against what it has been given.
  ByteSource(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t* handed_out = nullptr);
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next run of bytes, at most `max` long; empty once every byte of the
  // entry has been handed out. A short file is "compressed data ends early".
  Result<std::string_view> next(std::size_t max = kBufferSize);

  // Fills `out` completely or fails with "compressed data ends early".
  Status read_exact(char* out, std::size_t size);

  bool exhausted() const { return remaining_ == 0 && pos_ == len_; }

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint64_t remaining_;  // not yet read from the file
  std::uint64_t* handed_out_;
  std::size_t pos_ = 0, len_ = 0;
  char buffer_[kBufferSize];
};

// A sink that writes every chunk to `fd` whole; a failure is the system's text.
ByteSink fd_sink(int fd);

inline Failure ends_early() { return fail("compressed data ends early"); }

}  // namespace qv::archive

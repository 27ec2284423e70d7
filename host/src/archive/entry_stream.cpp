/*
 * Feeds a decoder from one byte range of a file and writes decoded chunks to a descriptor.
 * ByteSource::next refills the buffer only when the last fill is used up, and read_exact loops
 * over it. The view next returns points into that buffer, so use it before calling next again.
 */
#include "archive/entry_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/fd_io.h"
#include "lib/os_error.h"

namespace qv::archive {

ByteSource::ByteSource(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t* handed_out)
    : fd_(fd), offset_(offset), remaining_(size), handed_out_(handed_out) {}

Result<std::string_view> ByteSource::next(std::size_t max) {
  if (pos_ == len_) {
    pos_ = len_ = 0;
    if (remaining_ == 0) return std::string_view();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kBufferSize));
    ssize_t n;
    do {
      n = ::pread(fd_, buffer_, want, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return ends_early();
    len_ = static_cast<std::size_t>(n);
    // A short pread is fine: the next refill carries on from here.
    offset_ += len_;
    remaining_ -= len_;
  }
  const std::size_t take = std::min(max, len_ - pos_);
  std::string_view out(buffer_ + pos_, take);
  pos_ += take;
  // Counted when handed out, not when read: 64 KiB buffered with 10 bytes taken adds 10.
  if (handed_out_) *handed_out_ += take;
  return out;
}

Status ByteSource::read_exact(char* out, std::size_t size) {
  while (size > 0) {
    auto run = next(size);
    if (!run) return run.failure();
    if (run->empty()) return ends_early();
    std::memcpy(out, run->data(), run->size());
    out += run->size();
    size -= run->size();
  }
  return {};
}

ByteSink fd_sink(int fd) {
  return [fd](const char* data, std::size_t size) -> Status {
    if (int err = write_all(fd, data, size); err != 0) return fail(os_error_text(err));
    return {};
  };
}

}  // namespace qv::archive

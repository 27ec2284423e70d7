#include "lib/line_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace qv {

namespace {
constexpr std::size_t kChunk = std::size_t{1} << 20;
// After a long line the buffer goes back to its first size, so that one
// large request does not keep its memory for the rest of the run.
constexpr std::size_t kKeep = std::size_t{4} << 20;
}  // namespace

LineReader::LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) { resize(kChunk); }

LineReader::~LineReader() {
  if (buf_) ::munmap(buf_, capacity_ + kLinePadding);
}

void LineReader::resize(std::size_t capacity) {
  // Pending input moves to the front first, so that a shrink keeps it.
  if (begin_ > 0) {
    std::memmove(buf_, buf_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  void* mapped = buf_ ? ::mremap(buf_, capacity_ + kLinePadding, capacity + kLinePadding, MREMAP_MAYMOVE)
                      : ::mmap(nullptr, capacity + kLinePadding, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                               -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  buf_ = static_cast<char*>(mapped);
  capacity_ = capacity;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (end_ == capacity_) {
    if (begin_ >= capacity_ / 2) {
      // Move the partial line to the front instead of growing.
      std::memmove(buf_, buf_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    } else {
      resize(capacity_ * 2);
    }
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buf_ + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    eof_ = true;
    return false;
  }
}

LineReader::Status LineReader::next(std::string_view& line) {
  if (capacity_ > kKeep && end_ - begin_ < kChunk) resize(kChunk);
  std::size_t scanned = 0;  // bytes of the pending input known to hold no newline
  bool too_long = false;
  for (;;) {
    const char* from = buf_ + begin_;
    if (const void* nl = std::memchr(from + scanned, '\n', end_ - begin_ - scanned)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nl) - from);
      line = too_long ? std::string_view(head_.data(), head_size_) : std::string_view(from, length);
      begin_ += length + 1;
      return too_long ? Status::TooLong : Status::Line;
    }
    scanned = end_ - begin_;
    if (scanned > max_line_) {
      // Drop what is held of an over-long line and keep looking for its end;
      // its first bytes stay, for the id they hold.
      if (!too_long) {
        head_size_ = std::min(scanned, kTooLongHead);
        std::memcpy(head_.data(), from, head_size_);
      }
      too_long = true;
      begin_ = end_ = scanned = 0;
    }
    if (!fill()) {
      if (begin_ == end_ && !too_long) return Status::End;
      line = too_long ? std::string_view(head_.data(), head_size_) : std::string_view(buf_ + begin_, end_ - begin_);
      begin_ = end_;
      return too_long ? Status::TooLong : Status::Line;
    }
  }
}

}  // namespace qv

#include "lib/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

namespace {
constexpr std::size_t kChunk = std::size_t{1} << 20;
// After a long line the buffer goes back to this size, so that one large
// request does not keep its memory for the rest of the run.
constexpr std::size_t kKeep = std::size_t{4} << 20;
}  // namespace

LineReader::LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) { reserve(kChunk); }

void LineReader::reserve(std::size_t size) {
  std::unique_ptr<char[]> next(new char[size + kLinePadding]);
  const std::size_t pending = end_ - begin_;
  if (pending) std::memcpy(next.get(), buf_.get() + begin_, pending);
  std::memset(next.get() + size, 0, kLinePadding);
  buf_ = std::move(next);
  capacity_ = size;
  begin_ = 0;
  end_ = pending;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (end_ == capacity_) {
    if (begin_ > 0 && begin_ >= capacity_ / 2) {
      // Move the partial line to the front instead of growing.
      std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    } else {
      reserve(capacity_ * 2);
    }
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.get() + end_, capacity_ - end_);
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
  if (capacity_ > kKeep && end_ - begin_ < kChunk) reserve(kChunk);
  std::size_t scanned = 0;  // bytes of the pending input known to hold no newline
  bool too_long = false;
  for (;;) {
    const char* from = buf_.get() + begin_;
    if (const void* nl = std::memchr(from + scanned, '\n', end_ - begin_ - scanned)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nl) - from);
      line = std::string_view(from, length);
      begin_ += length + 1;
      return too_long ? Status::TooLong : Status::Line;
    }
    scanned = end_ - begin_;
    if (scanned > max_line_) {
      // Drop what is held of an over-long line and keep looking for its end.
      too_long = true;
      begin_ = end_ = scanned = 0;
    }
    if (!fill()) {
      if (begin_ == end_ && !too_long) return Status::End;
      line = std::string_view(buf_.get() + begin_, end_ - begin_);
      begin_ = end_;
      return too_long ? Status::TooLong : Status::Line;
    }
  }
}

}  // namespace qv

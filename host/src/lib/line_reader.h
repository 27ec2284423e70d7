#pragma once
// Reads newline-terminated lines from a file descriptor through one growing
// buffer (large reads, no per-character calls). Each line is handed out in
// place with at least kLinePadding readable bytes after it, so that a JSON
// parser may read past its end without a copy. The buffer grows by remapping
// its pages, never by copying them, and shrinks again after a large line. A
// line longer than the limit is skipped to its end and reported as too long,
// so that no input can make the buffer grow without bound; its first bytes
// are kept and handed out with that status, so that the caller can still
// read the request's id from them.

#include <array>
#include <cstddef>
#include <string_view>

namespace qv {

inline constexpr std::size_t kLinePadding = 64;
inline constexpr std::size_t kTooLongHead = 256;

class LineReader {
 public:
  explicit LineReader(int fd, std::size_t max_line = std::size_t{512} << 20);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  enum class Status { Line, TooLong, End };
  // The next line without its newline; the last line may lack one. For a
  // line that was too long, the view holds its first kTooLongHead bytes. The
  // view is valid until the next call.
  Status next(std::string_view& line);

 private:
  bool fill();  // reads more input after end_; false at end of input or error
  void resize(std::size_t capacity);

  int fd_;
  std::size_t max_line_;
  char* buf_ = nullptr;
  std::size_t capacity_ = 0;  // usable bytes; kLinePadding more are mapped
  std::size_t begin_ = 0;     // the unread input is buf_[begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
  // The start of the over-long line being skipped, padded like any line.
  std::array<char, kTooLongHead + kLinePadding> head_{};
  std::size_t head_size_ = 0;
};

}  // namespace qv

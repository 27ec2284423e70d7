#pragma once
// Keeps a file being written in one long sequential pass from piling up in
// the page cache: each finished window of bytes is handed to the disk at
// once, and the window before it is waited for and dropped from the cache.
// A large archive then never turns into a burst of dirty pages that the
// kernel writes back all at once (stalling every other writer on the
// machine, the program's own window and collection included), its final
// sync has little left to do, and it does not push the program's working
// set out of memory.

#include <cstdint>

#include "lib/result.h"

namespace qv::archive {

inline constexpr std::uint64_t kWriteBehindWindow = 8ull << 20;

class WriteBehind {
 public:
  explicit WriteBehind(int fd, std::uint64_t window = kWriteBehindWindow) : fd_(fd), window_(window) {}

  // Called after bytes up to `end` (a file offset) are written. A write
  // error the disk reports while a window is waited for is returned here,
  // as the system's text: it would otherwise be consumed before the
  // archive's final sync could report it.
  Status written_up_to(std::uint64_t end);

 private:
  int fd_;
  std::uint64_t window_;
  std::uint64_t started_ = 0;  // writeback started for bytes below this offset
  std::uint64_t settled_ = 0;  // bytes below this offset are on disk and out of the cache
  bool off_ = false;           // the file cannot take it (a pipe, a file system without it)
};

}  // namespace qv::archive

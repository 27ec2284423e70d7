/*
 * Repeats write() until all bytes are out, moving past partial writes and retrying after a signal.
 */
#include "lib/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace qv {

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace qv

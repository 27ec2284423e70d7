#pragma once
// Whole writes to a file descriptor: POSIX may write less than asked, or be
// interrupted by a signal, and callers want all of the bytes or an errno.

#include <cstddef>

namespace qv {

// 0 when every byte was written, else the errno of the failed write.
int write_all(int fd, const void* data, std::size_t size);

}  // namespace qv

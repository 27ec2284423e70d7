#include "archive/write_behind.h"

#include <fcntl.h>

#include <cerrno>

#include "lib/os_error.h"

namespace qv::archive {

namespace {

// Refusals that only say this file cannot be written behind: the writing
// goes on without it, and the final sync still makes the file durable.
bool unsupported(int err) { return err == EINVAL || err == ESPIPE || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

Status WriteBehind::written_up_to(std::uint64_t end) {
  if (off_ || end < started_ + window_) return {};
  // The new window goes to the disk now, without waiting for it.
  if (::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_),
                        SYNC_FILE_RANGE_WRITE) != 0) {
    if (unsupported(errno)) {
      off_ = true;
      return {};
    }
    return fail(os_error_text(errno));
  }
  // The window before it has had a whole window's time to reach the disk:
  // wait for what is left of it, then let the cache drop it.
  if (started_ > settled_) {
    const auto from = static_cast<off_t>(settled_);
    const auto length = static_cast<off_t>(started_ - settled_);
    if (::sync_file_range(fd_, from, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      return fail(os_error_text(errno));
    ::posix_fadvise(fd_, from, length, POSIX_FADV_DONTNEED);
    settled_ = started_;
  }
  started_ = end;
  return {};
}

}  // namespace qv::archive

/*
 * Compares a byte count with the space a folder's file system has left and words the refusal in
 * megabytes.
 */
#include "backups/free_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "lib/os_error.h"

namespace qv {

namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  // Units of 1024 * 1024 bytes: 1572864 prints as "1.5 MB".
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

Status ensure_free_space(const std::filesystem::path& folder, std::uint64_t needed) {
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return fail(os_error_text(errno));
  // Widened before multiplying; f_bavail counts blocks of f_frsize bytes open to unprivileged
  // users.
  const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  if (needed > free) return fail("not enough free space: it needs " + megabytes(needed) + ", " + megabytes(free) + " are free");
  return {};
}

}  // namespace qv

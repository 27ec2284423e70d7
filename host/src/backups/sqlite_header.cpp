/*
 * Compares the opening bytes of a file with a given prefix; the SQLite test is that comparison
 * with a fixed signature.
 */
#include "backups/sqlite_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "media/unique_fd.h"

namespace qv {

bool file_begins_with(const std::filesystem::path& path, std::string_view prefix) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  std::string got(prefix.size(), '\0');
  std::size_t have = 0;
  // read may deliver less than was asked, so partial reads add up; a file shorter than the prefix
  // answers false.
  while (have < got.size()) {
    ssize_t n = ::read(fd.get(), got.data() + have, got.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return got == prefix;
}

bool has_sqlite_header(const std::filesystem::path& path) {
  // The explicit length keeps the final zero byte.
  return file_begins_with(path, std::string_view("SQLite format 3\0", 16));
}

}  // namespace qv

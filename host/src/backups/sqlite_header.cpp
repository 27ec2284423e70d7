#include "backups/sqlite_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/unique_fd.h"

namespace qv {

bool has_sqlite_header(const std::filesystem::path& path) {
  static constexpr char kHeader[16] = "SQLite format 3";  // with its zero byte
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char got[16];
  std::size_t have = 0;
  while (have < sizeof got) {
    ssize_t n = ::read(fd.get(), got + have, sizeof got - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return std::memcmp(got, kHeader, sizeof got) == 0;
}

}  // namespace qv

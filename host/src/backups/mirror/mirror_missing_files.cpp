#include "backups/mirror/mirror_missing_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backups/mirror/tree_mirror.h"
#include "lib/os_error.h"
#include "media/safe_paths.h"

namespace qv {

namespace fs = std::filesystem;

Status mirror_missing_files(const fs::path& source, const fs::path& target, std::uint64_t& copied) {
  auto copy_if_absent = [](const fs::path& from, const fs::path& to) -> Result<bool> {
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      // An existing target is never overwritten; a dangling link holds no
      // file at all, so it gives way to the copy.
      if (!S_ISLNK(st.st_mode) || ::stat(to.c_str(), &st) == 0) return false;
      if (::unlink(to.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    }
    auto done = copy_file_if_absent(from, to);
    if (!done) return done.failure();
    return done->has_value();
  };
  return mirror_tree(source, target, copy_if_absent, copied);
}

}  // namespace qv

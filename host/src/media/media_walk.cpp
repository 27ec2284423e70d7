/*
 * Lists the regular files of a media folder depth first, building each relative path from a prefix
 * that grows by one folder name per level. All levels append to one list, which is dropped if any
 * of them fails.
 */
#include "media/media_walk.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "lib/os_error.h"
#include "media/media_ref.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

Status walk(const fs::path& folder, const std::string& prefix, std::vector<MediaEntry>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return with_step("read media dir", os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::string rel = prefix + path.filename().native();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      // Only a vanished entry is skipped; another error ends the walk, so the list is never
      // silently short.
      if (errno == ENOENT) continue;  // gone since the listing
      return with_step("read media entry", os_error_text(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      // For folder b inside a, the prefix passed down is "a/b/".
      if (auto s = walk(path, rel + "/", out); !s) return s;
    } else if (S_ISREG(st.st_mode) && normalize_media_ref(rel)) {
      out.push_back({path, rel, static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime)});
    }
  }
  if (ec) return with_step("read media entry", os_error_text(ec));
  return {};
}

}  // namespace

Result<std::vector<MediaEntry>> walk_media_files(const fs::path& folder) {
  std::vector<MediaEntry> out;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return out;
  if (auto s = walk(folder, "", out); !s) return s.failure();
  return out;
}

}  // namespace qv

/*
 * Walks a source tree depth first: `folder` lists one directory and passes its entries to `entry`,
 * which creates the counterpart of a subfolder and descends, or runs the caller's step on a
 * regular file. The two methods share `open_`, the chain of folders being walked, which is what
 * ends a link loop.
 */
#include "backups/mirror/tree_mirror.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "lib/os_error.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Device and inode together identify a folder whichever path or link led to it.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

class TreeWalk {
 public:
  TreeWalk(const MirrorFileStep& step, std::uint64_t& copied) : step_(step), copied_(copied) {}

  Status folder(const fs::path& source, const fs::path& target, const struct stat& st) {
    FolderId id{st.st_dev, st.st_ino};
    // With a/b/link pointing to a, `open_` holds the root, a and b when link is reached; a is
    // found, so link's counterpart stays an empty folder.
    if (std::find(open_.begin(), open_.end(), id) != open_.end()) return {};
    open_.push_back(id);
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return fail(os_error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (auto s = entry(it->path(), target / it->path().filename()); !s) return s;
    }
    // A failed increment also turns `it` into the end iterator, so `ec` alone tells a broken
    // listing from a finished one.
    if (ec) return fail(os_error_text(ec));
    open_.pop_back();
    return {};
  }

 private:
  Status entry(const fs::path& source, const fs::path& target) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) return fail(os_error_text(errno));
    if (S_ISDIR(st.st_mode)) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return fail(os_error_text(ec));
      return folder(source, target, st);
    }
    if (!S_ISREG(st.st_mode)) return {};
    auto did = step_(source, target);
    if (!did) return did.failure();
    if (*did) ++copied_;
    return {};
  }

  const MirrorFileStep& step_;
  std::uint64_t& copied_;
  std::vector<FolderId> open_;
};

}  // namespace

Status mirror_tree(const fs::path& source, const fs::path& target, const MirrorFileStep& step,
                   std::uint64_t& copied) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  TreeWalk walk(step, copied);
  return walk.folder(source, target, st);
}

}  // namespace qv

/*
 * Makes a folder outside the app data match the local backups and their media. Changed files are
 * copied first; only then are external backups and media without a local counterpart deleted, so a
 * failed copy ends the run before any of that pruning. Files in the external backup folder whose
 * names do not parse as backups are left alone, but its media folder is matched entry by entry.
 */
#include "backups/mirror/external_mirror.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "backups/backup_names.h"
#include "backups/backup_scratch.h"
#include "backups/mirror/media_mirror.h"
#include "backups/mirror/tree_mirror.h"
#include "lib/os_error.h"
#include "media/path_text.h"
#include "media/safe_paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool is_backup_file(const fs::path& path, const std::string& name) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && parse_backup_name(name).has_value();
}

// Creates `dir` alone (not its parents); an existing folder is fine.
Status make_folder(const fs::path& dir) {
  // Parents are not created, so a destination that is absent fails here instead of being built
  // anew.
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  // Saved at once because the stat() below may overwrite errno.
  int err = errno;
  struct stat st;
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fail(os_error_text(err));
}

}  // namespace

Result<fs::path> external_backup_root(const std::string& dest_dir) {
  fs::path dest(dest_dir);
  // A relative path would depend on the process's working directory. Whether the folder exists is
  // not checked here.
  if (!dest.is_absolute()) return fail("external backup folder must be an absolute path: " + dest_dir);
  return dest;
}

fs::path external_backups_dir(const fs::path& dest) { return dest / "Quorvale-Backups"; }

Result<bool> copy_if_changed(const fs::path& source, const fs::path& target) {
  struct stat st;
  // lstat() looks at the target itself, so a link there is not compared through to the file it
  // points at.
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      auto same = files_identical(source, target);
      if (!same) return same.failure();
      if (*same) return false;
    } else if (S_ISDIR(st.st_mode)) {
      std::error_code ec;
      // A folder sitting where a file belongs has to go first, since a file cannot be renamed over
      // a directory.
      fs::remove_all(target, ec);
      if (ec) return fail(os_error_text(ec));
    }
  }
  if (auto done = copy_file_atomic(source, target); !done) return done.failure();
  return true;
}

Status mirror_external_media(const fs::path& source, const fs::path& target, std::uint64_t& copied) {
  return mirror_tree(source, target, copy_if_changed, copied);
}

// Walks the external tree and drops what the local tree lacks, adding the number of files removed
// to `removed`. It recurses only where both sides have a folder.
Status prune_external_media(const fs::path& local, const fs::path& external, std::uint64_t& removed) {
  std::error_code ec;
  struct stat st;
  if (::lstat(external.c_str(), &st) != 0) return {};
  fs::directory_iterator it(external, ec);
  if (ec) return fail(os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path counterpart = local / entry.filename();
    struct stat mine, theirs;
    if (::lstat(entry.c_str(), &mine) != 0) continue;  // gone meanwhile
    bool is_folder = S_ISDIR(mine.st_mode);
    // stat() follows links on the local side, so a local link to a regular file still keeps its
    // external copy.
    bool counterpart_ok = ::stat(counterpart.c_str(), &theirs) == 0;
    if (!is_folder) {
      if (counterpart_ok && S_ISREG(theirs.st_mode)) continue;
      // ENOENT means the entry has already vanished, which is the wanted result.
      if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
      ++removed;
      continue;
    }
    if (counterpart_ok && S_ISDIR(theirs.st_mode)) {
      if (auto s = prune_external_media(counterpart, entry, removed); !s) return s;
      std::error_code empty_ec;
      // Checked after the recursion, which may just have emptied the folder. An empty external
      // folder goes even if its local counterpart exists.
      if (fs::is_empty(entry, empty_ec) && !empty_ec) ::rmdir(entry.c_str());
      continue;
    }
    // Measured before deletion, as the files can no longer be counted afterwards.
    auto measured = measure_tree(entry);
    if (!measured) return measured.failure();
    std::error_code rm_ec;
    fs::remove_all(entry, rm_ec);
    if (rm_ec) return fail(os_error_text(rm_ec));
    removed += measured->files;
  }
  // A failed increment turns the iterator into the end iterator, so the loop simply stops and the
  // error shows only here.
  if (ec) return fail(os_error_text(ec));
  return {};
}

Result<std::uint64_t> mirror_backups_to(const fs::path& app_data, const fs::path& dest) {
  const fs::path local = backups_dir(app_data);
  std::error_code ec;
  // With no local backup folder the external copies stay untouched, rather than all being pruned
  // as unmatched.
  if (!fs::exists(local, ec)) return std::uint64_t{0};

  const fs::path external = external_backups_dir(dest);
  if (auto s = make_folder(external); !s) return with_step("create external dir", s.error());

  std::uint64_t copied = 0;
  std::set<std::string> names;
  fs::directory_iterator it(local, ec);
  if (ec) return with_step("read backups", os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = lossy_utf8(it->path().filename().native());
    if (!is_backup_file(it->path(), name)) continue;
    // Native names are stored because converted text could make two different names look equal.
    names.insert(it->path().filename().native());
    auto done = copy_if_changed(it->path(), external / it->path().filename());
    if (!done) return with_step("copy snapshot", done.error());
    if (*done) ++copied;
  }
  if (ec) return with_step("read entry", os_error_text(ec));

  fs::directory_iterator ext(external, ec);
  if (ec) return with_step("read external", os_error_text(ec));
  for (; ext != fs::directory_iterator(); ext.increment(ec)) {
    std::string name = lossy_utf8(ext->path().filename().native());
    // With 200.zip and 300.zip here and 100.zip, 200.zip and notes.txt outside, only 100.zip is
    // deleted.
    if (is_backup_file(ext->path(), name) && !names.contains(ext->path().filename().native()))
      ::unlink(ext->path().c_str());
  }
  if (ec) return with_step("read entry", os_error_text(ec));

  const fs::path local_media = media_mirror_root(app_data);
  const fs::path external_media = external / "media";
  if (fs::exists(local_media, ec)) {
    if (auto s = make_folder(external_media); !s) return with_step("create external media", s.error());
    if (auto s = mirror_external_media(local_media, external_media, copied); !s)
      return with_step("mirror external media", s.error());
    std::uint64_t removed = 0;
    if (auto s = prune_external_media(local_media, external_media, removed); !s)
      return with_step("prune external media", s.error());
  } else if (struct stat st; ::lstat(external_media.c_str(), &st) == 0) {
    // No local media folder means no external file has a counterpart, so the external one is
    // removed whole.
    fs::remove_all(external_media, ec);
    if (ec) return with_step("prune external media", os_error_text(ec));
  }
  // Counts copies only; deletions are not included.
  return copied;
}

}  // namespace qv

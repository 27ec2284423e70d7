/*
 * Moves unused media files into batch folders under the app trash, and later measures and deletes
 * the batches whose retention has passed. Expiry is read from the batch folder's name, not from
 * file times, so renaming a batch changes when it goes. Measuring and purging pick batches through
 * the same listing and test, given the caller's clock value.
 */
#include "media/media_trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "backups/backup_names.h"
#include "lib/os_error.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool batch_expired(const fs::path& entry, std::uint64_t now) {
  auto stamp = parse_backup_number(entry.filename().native());
  // The first bound keeps the sum from wrapping: a name near UINT64_MAX would otherwise give a
  // small sum and count as expired. A batch named 1000000 expires at exactly 3592000.
  return stamp && *stamp <= UINT64_MAX - kTrashRetentionSecs && now >= *stamp + kTrashRetentionSecs;
}

// The expired batch folders, or the listing's failure.
Result<std::vector<fs::path>> expired_batches(const fs::path& trash, std::uint64_t now) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(trash, ec);
  if (ec) return with_step("read media trash", os_error_text(ec));
  // A failed increment turns the iterator into the end iterator, so the loop just stops; the check
  // of ec below tells that from a complete listing.
  for (; it != fs::directory_iterator(); it.increment(ec))
    if (batch_expired(it->path(), now)) out.push_back(it->path());
  if (ec) return with_step("read trash entry", os_error_text(ec));
  return out;
}

// Whether `folder` lies strictly below `root`, compared part by part.
bool strictly_below(const fs::path& folder, const fs::path& root) {
  auto f = folder.begin();
  for (const fs::path& part : root) {
    // A trailing separator on the root yields an empty last part, which would match nothing in the
    // folder.
    if (part.empty()) continue;
    if (f == folder.end() || *f != part) return false;
    ++f;
  }
  // Equal paths answer false, which is what keeps the root itself from being removed. Below /a,
  // /a/b passes and /ab does not.
  return f != folder.end();
}

// Removes `folder` and its parents while they are empty, stopping at `root`.
void remove_emptied_folders(fs::path folder, const fs::path& root) {
  while (strictly_below(folder, root)) {
    std::error_code ec;
    // rmdir refuses a folder that gained an entry after this check; its parent is then not empty,
    // so the next round stops.
    if (!fs::is_empty(folder, ec) || ec) return;
    ::rmdir(folder.c_str());
    folder = folder.parent_path();
  }
}

}  // namespace

fs::path media_trash_root(const fs::path& app_data) { return app_data / "media-trash"; }

Result<bool> move_to_trash(const MediaEntry& entry, const fs::path& root, const fs::path& batch,
                           std::string_view part) {
  struct stat st;
  if (::lstat(entry.path.c_str(), &st) != 0) return false;
  auto target = join_inside(batch / part, entry.media_path);
  if (!target) return fail("unsafe trash path: " + entry.media_path);
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return with_step("create trash parent", os_error_text(ec));
  if (::rename(entry.path.c_str(), target->c_str()) != 0) {
    // ENOENT can also mean the target's folder vanished, so the source is looked up again before
    // the file is passed over.
    if (errno == ENOENT && ::lstat(entry.path.c_str(), &st) != 0) return false;  // gone since the check
    return with_step("move media to trash", os_error_text(errno));
  }
  remove_emptied_folders(entry.path.parent_path(), root);
  return true;
}

Result<TreeMeasure> measure_expired_trash(const fs::path& app_data, std::uint64_t now) {
  const fs::path trash = media_trash_root(app_data);
  struct stat st;
  if (::stat(trash.c_str(), &st) != 0) return TreeMeasure{};
  auto batches = expired_batches(trash, now);
  if (!batches) return batches.failure();
  TreeMeasure total;
  for (const fs::path& batch : *batches) {
    auto m = measure_tree(batch);
    if (!m) return with_step("measure trash", m.error());
    total.files += m->files;
    total.bytes += m->bytes;
  }
  return total;
}

Result<TreeMeasure> purge_expired_trash(const fs::path& app_data, std::uint64_t now) {
  // Measured first, since the sizes cannot be read once the batches are deleted.
  auto measured = measure_expired_trash(app_data, now);
  if (!measured) return measured;
  const fs::path trash = media_trash_root(app_data);
  struct stat st;
  if (::stat(trash.c_str(), &st) != 0) return measured;
  auto batches = expired_batches(trash, now);
  if (!batches) return batches.failure();
  for (const fs::path& batch : *batches) {
    std::error_code ec;
    fs::remove_all(batch, ec);
    // Batches deleted before the failure stay deleted.
    if (ec) return with_step("purge old media trash", os_error_text(ec));
  }
  ::rmdir(trash.c_str());  // only succeeds when empty
  return measured;
}

}  // namespace qv

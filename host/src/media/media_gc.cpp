/*
 * Compares two file trees, the media store and its backup mirror, with the references found in the
 * snapshot and in the kept backups. run_media_gc resolves the snapshot path and gc does the rest:
 * it gathers references, walks both trees, then fills a plan and the report, which is where a dry
 * run ends. A real run goes on to copy files into the mirror, move unused ones to the trash and
 * purge expired trash, in that order. A failure while references are gathered ends the run before
 * anything is moved, because an incomplete set would make needed files look unused.
 */
#include "media/media_gc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <unordered_set>
#include <vector>

#include "backups/backup_listing.h"
#include "backups/backup_scratch.h"
#include "backups/backup_staging.h"
#include "backups/mirror/media_mirror.h"
#include "backups/sqlite_header.h"
#include "lib/json_writer.h"
#include "lib/os_error.h"
#include "media/media_paths.h"
#include "media/media_trash.h"
#include "media/media_walk.h"
#include "media/reference_scan.h"
#include "media/safe_paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Removes a folder with everything in it when it goes out of scope.
struct ScanFolder {
  fs::path path;
  ~ScanFolder() {
    // An empty path means there is nothing to remove; the error_code overload below keeps a failed
    // removal from throwing out of the destructor.
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// "a.b-c.zip" -> "a_b_c_zip.db": one fixed name per backup inside the scan folder.
std::string scan_copy_name(const std::string& backup_name) {
  std::string out = backup_name;
  for (char& c : out)
    if (c == '.' || c == '-') c = '_';
  return out + ".db";
}

// The references of every kept backup, each scanned through one temporary
// copy at a time in a scan folder beside `media`.
Result<MediaRefSet> collect_backup_refs(const fs::path& app_data) {
  const fs::path backups = backups_dir(app_data);
  auto entries = list_backup_entries(backups);
  if (!entries) return entries.failure();
  MediaRefSet refs;
  // Without backups no scan folder is created.
  if (entries->empty()) return refs;

  ScanFolder scan{unique_sibling_path(app_data, "media-gc-scan")};
  std::error_code ec;
  fs::create_directories(scan.path, ec);
  if (ec) {
    scan.path.clear();  // not ours to remove
    return with_step("create media scan dir", os_error_text(ec));
  }
  for (const BackupEntry& entry : *entries) {
    const fs::path source = backups / entry.name;
    const fs::path copy = scan.path / scan_copy_name(entry.name);
    if (entry.name.ends_with(".zip")) {
      if (auto s = stage_backup_collection(source, copy); !s) return s.failure();
    } else {
      fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
      if (ec) return with_step("stage legacy backup scan", os_error_text(ec));
    }
    // One unreadable backup fails the whole run instead of being skipped, since files only it
    // refers to would otherwise count as unused.
    if (!has_sqlite_header(copy)) return fail("backup is not a valid SQLite database: " + entry.name);
    auto found = collect_media_refs(copy);
    if (!found) return found.failure();
    refs.merge(*found);
    ::unlink(copy.c_str());
  }
  return refs;
}

// The subtraction is signed, so a small `now` gives a negative limit instead of wrapping. With now
// = 100000 the limit is 13600: a file modified at 13601 is recent, one at 13600 is not. A
// modification time in the future also counts as recent.
bool changed_recently(const MediaEntry& e, std::uint64_t now) {
  return e.modified_secs > static_cast<std::int64_t>(now) - kRecentMediaSecs;
}

// The pointers refer to elements of the two walk results in gc, which must stay alive and
// unchanged until the moves are done.
struct Plan {
  std::vector<const MediaEntry*> live_unused, backup_unused;
  std::vector<std::string> repair;
};

Result<MediaCleanupReport> gc(const fs::path& app_data, const fs::path& snapshot, const MediaGcRun& run) {
  const fs::path store = media_root(app_data);
  const fs::path mirror = media_mirror_root(app_data);
  // Only a name at this point, such as ".../1700000000" for that run time; the folder is made
  // later, and only when a real run has something to move.
  const fs::path batch = media_trash_root(app_data) / std::to_string(run.now);

  auto live = collect_media_refs(snapshot);
  if (!live) return live.failure();
  auto in_backups = collect_backup_refs(app_data);
  if (!in_backups) return in_backups.failure();
  // The store is judged by the live references alone, the mirror by the live and backup references
  // together. A file that only a backup needs therefore leaves the store but stays in the mirror.
  MediaRefSet all = *live;
  all.insert(in_backups->begin(), in_backups->end());

  auto m = walk_media_files(store);
  if (!m) return m.failure();
  auto bm = walk_media_files(mirror);
  if (!bm) return bm.failure();

  MediaCleanupReport report;
  Plan plan;
  for (const MediaEntry& e : *m)
    if (!live->contains(e.media_path) && !changed_recently(e, run.now)) plan.live_unused.push_back(&e);
  for (const MediaEntry& e : *bm)
    if (!all.contains(e.media_path) && !changed_recently(e, run.now)) plan.backup_unused.push_back(&e);
  std::unordered_set<std::string> in_store, in_mirror;
  for (const MediaEntry& e : *m) in_store.insert(e.media_path);
  for (const MediaEntry& e : *bm) in_mirror.insert(e.media_path);
  // A referenced path already in the mirror needs nothing, one found only in the store is planned
  // for repair, and one in neither tree is counted as missing.
  for (const std::string& path : all) {
    if (in_mirror.contains(path)) continue;
    if (in_store.contains(path)) {
      // Repaired whatever the media backup setting says: a kept backup may
      // need this file, and the store's copy is about to go to the trash.
      plan.repair.push_back(path);
    } else {
      ++report.missing_referenced_files;
    }
  }

  for (const MediaEntry* e : plan.live_unused) {
    ++report.live_unused_files;
    report.live_unused_bytes += e->size;
  }
  for (const MediaEntry* e : plan.backup_unused) {
    ++report.backup_unused_files;
    report.backup_unused_bytes += e->size;
  }
  report.unused_files = report.live_unused_files + report.backup_unused_files;
  report.unused_bytes = report.live_unused_bytes + report.backup_unused_bytes;
  // Counts files per tree, so a path present in both counts twice: 10 in the store and 8 in the
  // mirror with 3 unused gives 15. It cannot go below zero, because the unused entries are drawn
  // from these same two lists.
  report.kept_files = m->size() + bm->size() - report.unused_files;
  report.repaired_backup_files = plan.repair.size();
  auto expired = measure_expired_trash(app_data, run.now);
  if (!expired) return expired.failure();
  report.expired_trash_files = expired->files;
  report.expired_trash_bytes = expired->bytes;
  report.trash_dir = batch.string();
  if (!run.real) return report;

  // Must come before the moves: a path can be both in the repair list and in live_unused, and once
  // it is in the trash there would be no source left to copy.
  for (const std::string& path : plan.repair) {
    auto source = join_inside(store, path);
    auto target = join_inside(mirror, path);
    struct stat st;
    if (!source || !target || ::stat(source->c_str(), &st) != 0) continue;
    if (auto done = copy_file_atomic(*source, *target); !done) return with_step("repair backup media", done.error());
  }
  if (report.unused_files > 0) {
    std::error_code ec;
    fs::create_directories(batch, ec);
    if (ec) return with_step("create media trash", os_error_text(ec));
  }
  // Stops at the first failure; files moved before it stay in the batch. The totals grow only for
  // files that really moved, so they can end up below the unused counts.
  auto move_all = [&](const std::vector<const MediaEntry*>& entries, const fs::path& root,
                      std::string_view part) -> Status {
    for (const MediaEntry* e : entries) {
      auto moved = move_to_trash(*e, root, batch, part);
      if (!moved) return moved.failure();
      if (!*moved) continue;  // vanished since the walk: nothing was moved
      ++report.trashed_files;
      report.trashed_bytes += e->size;
    }
    return {};
  };
  if (auto s = move_all(plan.backup_unused, mirror, "backup-media"); !s) return s.failure();
  if (auto s = move_all(plan.live_unused, store, "media"); !s) return s.failure();
  auto purged = purge_expired_trash(app_data, run.now);
  if (!purged) return purged.failure();
  // Replaces the measured figures with what the purge reports.
  report.expired_trash_files = purged->files;
  report.expired_trash_bytes = purged->bytes;
  return report;
}

}  // namespace

std::string media_cleanup_report_json(const MediaCleanupReport& r) {
  std::string out = "{";
  auto number = [&](const char* key, std::uint64_t v) {
    out += '"';
    out += key;
    // Each number ends with a comma, so trash_dir has to be written after the last of them to keep
    // the JSON valid.
    out += "\":" + std::to_string(v) + ",";
  };
  number("kept_files", r.kept_files);
  number("unused_files", r.unused_files);
  number("unused_bytes", r.unused_bytes);
  number("live_unused_files", r.live_unused_files);
  number("live_unused_bytes", r.live_unused_bytes);
  number("backup_unused_files", r.backup_unused_files);
  number("backup_unused_bytes", r.backup_unused_bytes);
  number("repaired_backup_files", r.repaired_backup_files);
  number("missing_referenced_files", r.missing_referenced_files);
  number("trashed_files", r.trashed_files);
  number("trashed_bytes", r.trashed_bytes);
  number("expired_trash_files", r.expired_trash_files);
  number("expired_trash_bytes", r.expired_trash_bytes);
  out += "\"trash_dir\":";
  json_append_string(out, r.trash_dir);
  out += '}';
  return out;
}

Result<MediaCleanupReport> run_media_gc(const fs::path& app_data, const std::string& snapshot_path,
                                        const MediaGcRun& run) {
  auto snapshot = resolve_backup_scratch(app_data, snapshot_path);
  if (!snapshot) return snapshot.failure();
  // The result is held, not returned at once, so the snapshot is deleted after a failed run as
  // well as a successful one.
  auto report = gc(app_data, *snapshot, run);
  ::unlink(snapshot->c_str());
  return report;
}

}  // namespace qv

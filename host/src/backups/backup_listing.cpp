/*
 * Finds the backups of a folder through one shared scan that sorts them newest first. Listing
 * turns the scan into entries, which a separate step writes out as JSON; pruning deletes whatever
 * lies past the first `keep` results. Both rely on the scan's order, so changing the sort changes
 * which backups get deleted.
 */
#include "backups/backup_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "backups/backup_names.h"
#include "lib/json_writer.h"
#include "lib/os_error.h"
#include "media/path_text.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

struct FoundBackup {
  // Kept beside `name` because deletion needs the file's own path, while `name` is converted text
  // meant for display.
  fs::path path;
  std::string name;
  BackupName parsed;
  std::uint64_t size = 0;
};

// The backups of `folder` in enumeration order, judged without following
// links. Entries that cannot be read are passed over.
Result<std::vector<FoundBackup>> scan_backups(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail("read_dir: " + os_error_text(ec));
  std::vector<FoundBackup> found;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = lossy_utf8(it->path().filename().native());
    auto parsed = parse_backup_name(name);
    if (!parsed) continue;
    found.push_back({it->path(), std::move(name), std::move(*parsed), static_cast<std::uint64_t>(st.st_size)});
  }
  // Stable, so backups sharing a timestamp stay in enumeration order, and pruning keeps the
  // earlier one of them.
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundBackup& a, const FoundBackup& b) { return a.parsed.timestamp > b.parsed.timestamp; });
  return found;
}

}  // namespace

Result<std::vector<BackupEntry>> list_backup_entries(const fs::path& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return std::vector<BackupEntry>{};
  auto found = scan_backups(folder);
  if (!found) return found.failure();
  std::vector<BackupEntry> entries;
  entries.reserve(found->size());
  // Sizes are whole KiB rounded down: 1023 bytes gives 0, 2048 gives 2.
  for (auto& f : *found)
    entries.push_back({std::move(f.name), f.size / 1024, f.parsed.timestamp, std::move(f.parsed.label)});
  return entries;
}

std::string backup_entries_json(const std::vector<BackupEntry>& entries) {
  std::string out = "[";
  for (const auto& e : entries) {
    // Only the opening bracket is there before the first object, so a length above 1 means a comma
    // is due.
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    json_append_string(out, e.name);
    out += ",\"size_kb\":" + std::to_string(e.size_kb);
    out += ",\"timestamp_secs\":" + std::to_string(e.timestamp_secs);
    out += ",\"label\":";
    json_append_string(out, e.label);
    out += '}';
  }
  out += ']';
  return out;
}

Status prune_backup_folder(const fs::path& folder, std::uint64_t keep) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return {};
  auto found = scan_backups(folder);
  if (!found) return found.failure();
  // With 5 backups, `keep` 3 deletes indexes 3 and 4, `keep` 9 starts at 5 and deletes nothing,
  // and 0 deletes all.
  for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(keep, found->size())); i < found->size(); ++i)
    ::unlink((*found)[i].path.c_str());
  return {};
}

}  // namespace qv

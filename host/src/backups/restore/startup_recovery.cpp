/*
 * Clears away what interrupted backup work left on disk. The start-up step resolves the app-data
 * folder and passes it to the recovery function, which first settles a half-done media swap and
 * then runs one shared sweep twice, over the backups folder and over the app-data folder. Each
 * sweep brings its own name test, so the choice rests on file names alone, among regular files
 * directly in that folder.
 */
#include "backups/restore/startup_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "backups/backup_scratch.h"
#include "backups/restore/media_swap.h"
#include "collection/db_names.h"
#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_leftover_in_backups(const std::string& name) {
  if (ends_with(name, ".dbtmp") || ends_with(name, ".zip.tmp") || ends_with(name, ".portable-export-tmp")) return true;
  // The copy of the export's snapshot goes through a temporary sibling.
  return name.size() > 1 && name[0] == '.' && name.find(".portable-export-tmp.") != std::string::npos &&
         ends_with(name, ".tmp");
}

// "<db>.restore-tmp" and its side files, for any database name the host
// may act on.
bool is_restore_leftover(const std::string& name) {
  static const std::string tag = ".restore-tmp";
  // The last tag counts, and only a side-file suffix may follow it:
  // "collection.db.restore-tmp-wal" splits into "collection.db" and "-wal" and matches, while
  // "collection.db.restore-tmp.bak" is kept.
  const auto at = name.rfind(tag);
  if (at == std::string::npos) return false;
  const std::string rest = name.substr(at + tag.size());
  if (!rest.empty() && rest != "-wal" && rest != "-shm") return false;
  const std::string db = name.substr(0, at);
  return db == "collection.db" || db == "collection-dev.db" || validate_release_smoke_db_name(db).ok();
}

template <class Pick>
void delete_files(const fs::path& folder, Pick&& pick) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st;
    // lstat examines the entry itself, so a symbolic link or a folder with a matching name is left
    // alone.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (pick(it->path().filename().string())) ::unlink(it->path().c_str());
  }
}

}  // namespace

void recover_backups_at_startup(const fs::path& app_data) {
  recover_media_swap(app_data);
  delete_files(backups_dir(app_data), is_leftover_in_backups);
  delete_files(app_data, is_restore_leftover);
}

void run_backups_startup_step() {
  auto dir = platform::app_data_dir();
  if (!dir) {
    std::fprintf(stderr, "[backup] start-up recovery skipped: app_data_dir: %s\n", dir.error().c_str());
    return;
  }
  recover_backups_at_startup(*dir);
}

}  // namespace qv

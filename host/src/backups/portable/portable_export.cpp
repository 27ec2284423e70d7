/*
 * Builds the export in two stages: the scratch snapshot is copied and the copy cleaned, then that
 * copy and the media tree are written to a temporary zip that is renamed over the destination.
 * Cleaning works on the copy, so the caller's snapshot keeps its settings. The copy is deleted as
 * soon as the archive step returns, whether it succeeded or not.
 */
#include "backups/portable/portable_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backups/backup_scratch.h"
#include "backups/portable/portable_settings.h"
#include "lib/os_error.h"
#include "media/media_paths.h"
#include "media/safe_paths.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

Status add_dir_to_zip(archive::ZipWriter& writer, const fs::path& folder, const fs::path& base,
                      const archive::ZipEntryOptions& options) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
    // Names are relative to `base`, not `folder`: with the app-data folder as base, its file
    // media/a/b.png is stored as "media/a/b.png". Recursion must pass the same base on.
    const std::string name = path.lexically_relative(base).generic_string();
    if (S_ISDIR(st.st_mode)) {
      if (auto added = writer.add_directory(name, options.modified); !added) return added;
      // The status is handed up unchanged through each level, so the caller adds its step name
      // once, however deep the failure was.
      if (auto walked = add_dir_to_zip(writer, path, base, options); !walked) return walked;
    } else if (S_ISREG(st.st_mode)) {
      if (auto added = writer.add_file(name, path, options); !added) return added;
    }
  }
  if (ec) return fail(os_error_text(ec));
  return {};
}

namespace {

// Writes the archive to `temp`; every failure is the step's text.
Status write_archive(const fs::path& temp, const fs::path& db_copy, const fs::path& app_data) {
  auto writer = archive::ZipWriter::create(temp);
  if (!writer) return with_step("create zip", writer.error());
  archive::ZipEntryOptions options;  // deflate level 6, mode 0644, now in UTC
  options.modified = std::time(nullptr);
  if (auto st = writer->begin_entry("collection.db", options); !st) return with_step("zip start db", st.error());
  UniqueFd db(::open(db_copy.c_str(), O_RDONLY | O_CLOEXEC));
  if (!db.valid()) return with_step("open snapshot", os_error_text(errno));
  if (auto st = writer->write_from(db.get()); !st) return with_step("copy db", st.error());
  db.close();

  const fs::path media = media_root(app_data);
  struct stat st;
  // lstat does not follow links, so a media folder that is missing or is itself a link gives an
  // archive with the database alone, not a failure.
  if (::lstat(media.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    if (auto added = add_dir_to_zip(*writer, media, app_data, options); !added)
      return with_step("zip media", added.error());
  return archive::finish_zip(*writer, "zip finish");
}

}  // namespace

Status export_collection_zip(const fs::path& app_data, const std::string& dest_path, const std::string& scratch_path) {
  auto scratch = resolve_backup_scratch(app_data, scratch_path);
  if (!scratch) return scratch.failure();
  std::error_code ec;
  if (!fs::exists(*scratch, ec)) return fail("export snapshot missing");

  fs::path db_copy = *scratch;
  // A scratch file snap.db would give snap.portable-export-tmp beside it. The name is fixed per
  // snapshot, so a leftover of an interrupted export is unlinked first.
  db_copy.replace_extension(".portable-export-tmp");
  ::unlink(db_copy.c_str());
  if (auto copied = copy_file_atomic(*scratch, db_copy); !copied)
    return with_step("copy portable export snapshot", copied.error());
  if (auto cleaned = clean_portable_settings(db_copy); !cleaned) {
    ::unlink(db_copy.c_str());
    return cleaned;
  }

  const fs::path dest(dest_path);
  const fs::path temp = sibling_temp_path(dest, "write");
  Status written = write_archive(temp, db_copy, app_data);
  ::unlink(db_copy.c_str());
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    // errno is saved before the unlink, which could overwrite it.
    int err = errno;
    ::unlink(temp.c_str());
    return with_step("commit zip", os_error_text(err));
  }
  // Syncing the folder makes the rename itself durable. The archive is already in place by now, so
  // a failure here is not reported.
  UniqueFd folder(::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

}  // namespace qv

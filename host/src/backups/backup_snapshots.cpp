#include "backups/backup_snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive/zip_writer.h"
#include "backups/backup_names.h"
#include "backups/backup_scratch.h"
#include "lib/os_error.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Anything at all under that name, a dangling link included: SQLite's
// "VACUUM INTO" would otherwise follow such a link to create its file.
bool name_taken(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The scratch path with ".dbtmp" replaced by `extension`.
fs::path with_extension(const fs::path& scratch, const char* extension) {
  fs::path out = scratch;
  out.replace_extension(extension);
  return out;
}

// Resolves and checks the scratch, which must exist.
Result<fs::path> existing_scratch(const fs::path& app_data, const std::string& scratch_path) {
  auto scratch = resolve_backup_scratch(app_data, scratch_path);
  if (!scratch) return scratch;
  if (!file_exists(*scratch)) return fail("backup snapshot missing");
  return scratch;
}

}  // namespace

Result<fs::path> reserve_backup_scratch(const fs::path& app_data, std::uint64_t now_secs,
                                        const std::optional<std::string>& label) {
  fs::path folder = backups_dir(app_data);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("create backups dir: " + os_error_text(ec));

  std::string safe_label = label ? backup_label(*label) : std::string();
  std::uint64_t seconds = now_secs;
  for (;;) {
    std::string stem = backup_stem(seconds, safe_label);
    if (!name_taken(folder / (stem + ".zip")) && !name_taken(folder / (stem + ".db")) &&
        !name_taken(folder / (stem + ".dbtmp")))
      return folder / (stem + ".dbtmp");
    ++seconds;
  }
}

Status finalize_backup(const fs::path& app_data, const std::string& scratch_path) {
  auto scratch = existing_scratch(app_data, scratch_path);
  if (!scratch) return scratch.failure();
  fs::path archive = with_extension(*scratch, ".zip");
  fs::path temp = with_extension(*scratch, ".zip.tmp");

  auto writer = archive::ZipWriter::create(temp);
  if (!writer) return with_step("create backup zip", writer.error());
  archive::ZipEntryOptions options;  // deflate level 6, mode 0644, now in UTC
  // A backup runs in the background, most often right after launch while the
  // learner is already scrolling and reading: its workers yield to the window.
  options.workers = archive::DeflateWorkers::background;
  UniqueFd snapshot(::open(scratch->c_str(), O_RDONLY | O_CLOEXEC));
  if (!snapshot.valid()) return with_step("open snapshot", os_error_text(errno));
  // A full collection runs to hundreds of megabytes: its blocks deflate on
  // every core into the entry's one stream.
  if (auto st = writer->add_file_parallel("collection.db", snapshot.get(), options); !st)
    return with_step("compress", st.error());
  snapshot.close();
  if (auto st = archive::finish_zip(*writer, "backup zip finish"); !st) return st;

  if (::rename(temp.c_str(), archive.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return with_step("commit backup zip", os_error_text(err));
  }
  ::unlink(scratch->c_str());
  return {};
}

Status finalize_backup_uncompressed(const fs::path& app_data, const std::string& scratch_path) {
  auto scratch = existing_scratch(app_data, scratch_path);
  if (!scratch) return scratch.failure();
  fs::path target = with_extension(*scratch, ".db");
  if (file_exists(target)) return fail("backup db already exists");

  // "VACUUM INTO" syncs its file only as far as the collection's own
  // synchronous setting asks; make the bytes durable before the name says
  // they are a finished backup.
  UniqueFd fd(::open(scratch->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return with_step("commit backup db", os_error_text(errno));
  fd.close();
  if (::rename(scratch->c_str(), target.c_str()) != 0) return with_step("commit backup db", os_error_text(errno));
  return {};
}

}  // namespace qv

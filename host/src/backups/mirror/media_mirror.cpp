/*
 * Brings files of the media store into the backup mirror by three routes: one file by its subpath,
 * the files a scratch snapshot refers to, or whatever the mirror lacks. The first two resolve the
 * subpath against both folders with join_inside, compare contents where a target exists, and skip
 * the copy when the bytes match. The third hands the whole store to mirror_missing_files and
 * compares no bytes. Both folders are derived from the app-data path on every call, so no state is
 * kept in between.
 */
#include "backups/mirror/media_mirror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "backups/backup_scratch.h"
#include "backups/mirror/mirror_missing_files.h"
#include "lib/os_error.h"
#include "media/media_paths.h"
#include "media/reference_scan.h"
#include "media/safe_paths.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

Result<UniqueFd> open_for_compare(const fs::path& path, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The size comes from the open descriptor, not the path, so `st` describes the very file whose
  // bytes are read afterwards. An invalid descriptor skips fstat, which keeps errno from the
  // failed open.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  return fd;
}

// Fills `buffer` up to `size` bytes unless the file ends first; the count
// read, or -errno.
ssize_t read_chunk(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  // read may return less than asked before the end of a file. Without this loop two equal files
  // could give chunks of different lengths and be taken for different.
  while (got < size) {
    ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

fs::path media_mirror_root(const fs::path& app_data) { return backups_dir(app_data) / "media"; }

Result<bool> files_identical(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  auto fa = open_for_compare(a, sa);
  if (!fa) return fa.failure();
  auto fb = open_for_compare(b, sb);
  if (!fb) return fb.failure();
  if (sa.st_size != sb.st_size) return false;

  constexpr std::size_t kChunk = 8 * 1024;
  char ca[kChunk], cb[kChunk];
  for (;;) {
    ssize_t na = read_chunk(fa->get(), ca, kChunk);
    if (na < 0) return fail(os_error_text(static_cast<int>(-na)));
    ssize_t nb = read_chunk(fb->get(), cb, kChunk);
    if (nb < 0) return fail(os_error_text(static_cast<int>(-nb)));
    // A file that changed length while being read differs.
    if (na != nb || std::memcmp(ca, cb, static_cast<std::size_t>(na)) != 0) return false;
    // Both counts are equal here, so zero means both files ended together. Two equal files of
    // 20,000 bytes take four rounds: 8192, 8192, 3616 and 0.
    if (na == 0) return true;
  }
}

Result<bool> mirror_media_file(const fs::path& app_data, const std::string& subpath) {
  auto target = join_inside(media_mirror_root(app_data), subpath);
  if (!target) return false;
  auto source = join_inside(media_root(app_data), subpath);
  std::error_code ec;
  // Only files are mirrored: a folder (the store itself for an empty
  // subpath) has nothing to copy.
  if (!source || !fs::is_regular_file(*source, ec)) return false;

  fs::create_directories(target->parent_path(), ec);
  if (ec) return with_step("mirror media", os_error_text(ec));
  // exists follows links, so a dangling link counts as absent here and goes straight to the copy
  // instead of failing the comparison.
  if (fs::exists(*target, ec)) {
    auto same = files_identical(*source, *target);
    if (!same) return with_step("mirror media", same.error());
    if (*same) return false;
  }
  if (auto copied = copy_file_atomic(*source, *target); !copied) return with_step("mirror media", copied.error());
  return true;
}

Result<std::uint64_t> sync_media_mirror_for_snapshot(const fs::path& app_data, const std::string& snapshot_path) {
  auto scratch = resolve_backup_scratch(app_data, snapshot_path);
  if (!scratch) return scratch.failure();
  auto refs = collect_media_refs(*scratch);
  if (!refs) return refs.failure();

  const fs::path store = media_root(app_data);
  const fs::path mirror = media_mirror_root(app_data);
  std::uint64_t copied = 0;
  for (const std::string& path : *refs) {
    auto source = join_inside(store, path);
    struct stat st;
    // `st` is shared by both checks of a round: it must be judged for the source here, before the
    // stat of the target overwrites it.
    if (!source || ::stat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto target = join_inside(mirror, path);
    if (!target) continue;
    // stat follows links: a dangling link at the target compares as absent
    // and is replaced by the copy's rename instead of failing the backup.
    if (::stat(target->c_str(), &st) == 0) {
      auto same = files_identical(*source, *target);
      if (!same) return with_step("compare mirror", same.error());
      if (*same) continue;
    }
    if (auto done = copy_file_atomic(*source, *target); !done) return with_step("copy referenced media", done.error());
    ++copied;
  }
  return copied;
}

Result<std::uint64_t> sync_media_mirror(const fs::path& app_data) {
  const fs::path store = media_root(app_data);
  std::error_code ec;
  // This check comes before the mirror folder is created, because mirror_tree reports a missing
  // source as a failure, not as nothing to do.
  if (!fs::exists(store, ec)) return std::uint64_t{0};
  const fs::path mirror = media_mirror_root(app_data);
  fs::create_directories(mirror, ec);
  if (ec) return with_step("create mirror", os_error_text(ec));
  std::uint64_t copied = 0;
  if (auto st = mirror_missing_files(store, mirror, copied); !st) return with_step("mirror sync", st.error());
  return copied;
}

}  // namespace qv

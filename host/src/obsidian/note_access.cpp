#include "obsidian/note_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/os_error.h"
#include "media/path_text.h"
#include "media/safe_paths.h"
#include "media/unique_fd.h"
#include "obsidian/identity_line.h"
#include "obsidian/vault_paths.h"

namespace qv::obsidian {

namespace fs = std::filesystem;

namespace {

// How many times a note saved during our write is read again before the
// write is given up; an editor saving in a tight loop wins over the line.
constexpr int kWriteTries = 20;

struct NoteRead {
  std::string text;
  struct stat st {};
};

// The note is still the file that was read: a save by rename changes the
// inode, one in place the size or the times.
bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The checked canonical path, opened without following a link that may have
// taken its place since the check.
Result<NoteRead> read_checked(const fs::path& note) {
  UniqueFd fd(::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail("read note: " + os_error_text(errno));
  NoteRead out;
  // The status taken before the bytes: a save that lands while they are read
  // then shows as a change when the note is compared before a write.
  if (::fstat(fd.get(), &out.st) != 0) return fail("read note: " + os_error_text(errno));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read note: " + os_error_text(errno));
    }
    if (n == 0) break;
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(out.text)) return fail("read note: stream did not contain valid UTF-8");
  return out;
}

}  // namespace

Result<std::string> read_note(const std::string& root, const std::string& relative) {
  auto path = validate_vault_note_path(root, relative);
  if (!path) return path.failure();
  auto read = read_checked(path->note);
  if (!read) return read.failure();
  return std::move(read->text);
}

Result<std::string> insert_eid(const std::string& root, const std::string& relative, const std::string& eid) {
  auto id = valid_eid(eid);
  if (!id) return fail("invalid eid");
  auto path = validate_vault_note_path(root, relative);
  if (!path) return path.failure();
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    auto read = read_checked(path->note);
    if (!read) return read.failure();
    std::string updated = with_identity_line(read->text, *id);
    if (updated == read->text) return updated;
    const struct stat seen = read->st;
    auto written = write_file_if_unchanged(path->note, updated, seen.st_mode & 07777,
                                           [&](const struct stat& now) { return same_file_state(now, seen); });
    if (!written) return fail("write eid: " + written.error());
    if (*written) return updated;
    // Saved while we wrote: start again from that save.
  }
  return fail("write eid: note changed during the write");
}

}  // namespace qv::obsidian

#include "media/safe_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>  // renameat2
#include <string>
#include <utility>
#include <vector>

#include "lib/fd_io.h"
#include "lib/os_error.h"
#include "media/path_text.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" at the start of a component: a drive prefix where Windows would read
// one, and a name that replaces the whole path when appended elsewhere.
bool has_drive_prefix(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

Failure errno_failure(int err) { return fail(os_error_text(err)); }

Status create_parent_folders(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

// Creates or truncates the temporary file for writing.
Result<UniqueFd> create_temp(const fs::path& temp) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure(errno);
  return UniqueFd(fd);
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

}  // namespace

std::uint64_t unix_nanos_now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

std::optional<fs::path> join_inside(const fs::path& base, std::string_view relative) {
  fs::path out = base;
  // A leading separator is a root, and two of them a UNC or verbatim prefix.
  if (!relative.empty() && is_separator(relative.front())) return std::nullopt;
  bool first = true;
  std::size_t i = 0;
  while (i < relative.size()) {
    std::size_t end = i;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    std::string_view component = relative.substr(i, end - i);
    i = end + 1;
    if (component.empty()) continue;  // doubled or trailing separator
    bool at_start = std::exchange(first, false);
    if (component == ".") {
      if (at_start) return std::nullopt;  // ./a names the current folder
      continue;                           // a/./b is a/b
    }
    if (component == ".." || has_drive_prefix(component)) return std::nullopt;
    out /= fs::path(std::string(component));
  }
  // The joined path must still begin with the base, component by component
  // (a base's trailing separator shows up as an empty component: not one).
  auto o = out.begin();
  for (const fs::path& part : base) {
    if (part.empty()) continue;
    if (o == out.end() || *o != part) return std::nullopt;
    ++o;
  }
  return out;
}

fs::path sibling_temp_path(const fs::path& target, std::string_view tag) {
  std::uint64_t nanos = unix_nanos_now();
  std::string name = target.has_filename() ? lossy_utf8(target.filename().native()) : "file";
  std::string temp_name = "." + name + "." + std::string(tag) + "." + std::to_string(nanos) + ".tmp";
  fs::path out = target;
  out.replace_filename(temp_name);
  return out;
}

Status write_file_replacing(const fs::path& target, std::string_view bytes) {
  if (auto st = create_parent_folders(target); !st) return st;
  fs::path temp = sibling_temp_path(target, "write");
  auto fd = create_temp(temp);
  if (!fd) {
    remove_quietly(temp);
    return fd.failure();
  }
  int err = write_all(fd->get(), bytes.data(), bytes.size());
  if (err == 0 && ::fsync(fd->get()) != 0) err = errno;
  if (err == 0) err = fd->close();
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    fd->close();
    remove_quietly(temp);
    return errno_failure(err);
  }
  return {};
}

namespace {

// An unnamed file in `folder` (O_TMPFILE), or, where the file system has
// none, nothing: the caller then names its temporary from the start.
UniqueFd open_unnamed_in(const fs::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
}

}  // namespace

Result<bool> write_file_if_unchanged(const fs::path& target, std::string_view bytes, unsigned mode,
                                     const std::function<bool(const struct ::stat&)>& still_expected) {
  fs::path temp = sibling_temp_path(target, "write");
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The temporary stays unnamed while it is filled and synced, so a failure
  // or a kill in that time leaves nothing in the folder.
  UniqueFd fd = open_unnamed_in(folder);
  const bool unnamed = fd.valid();
  bool named = false;
  auto discard = [&](int err) -> Failure {
    fd.close();
    if (named) remove_quietly(temp);
    return errno_failure(err);
  };
  if (!unnamed) {
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno_failure(errno);
    named = true;
  }
  int err = 0;
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) err = errno;
  if (err == 0) err = write_all(fd.get(), bytes.data(), bytes.size());
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (err != 0) return discard(err);
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) return discard(errno);
    named = true;
  }
  if (err = fd.close(); err != 0) return discard(err);
  // The comparison sits directly before the rename: a save that lands
  // earlier is seen and nothing is written over it.
  struct stat now;
  if (::lstat(target.c_str(), &now) != 0 || !still_expected(now)) {
    remove_quietly(temp);
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);
  return true;
}

namespace {

// Moves the finished temporary onto the target only when nothing is there:
// 0, EEXIST, or another errno.
int rename_no_replace(const fs::path& temp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link refuses an existing name too.
  if (::link(temp.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

enum class Commit { Replace, NoReplace };

// The copy shared by both copy functions: a "copy" temporary beside the
// target, filled through 8 KiB buffers, synced, then moved to the target's
// name while still open. With NoReplace an existing target is left alone and
// the answer is nullopt. On every failure the temporary is removed.
Result<std::optional<std::uint64_t>> copy_through_temp(const fs::path& source, const fs::path& target,
                                                       Commit commit) {
  if (auto st = create_parent_folders(target); !st) return st.failure();
  fs::path temp = sibling_temp_path(target, "copy");
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return errno_failure(errno);
  auto out = create_temp(temp);
  if (!out) {
    remove_quietly(temp);
    return out.failure();
  }

  constexpr std::size_t kBuffer = 8 * 1024;
  char buffer[kBuffer];
  std::uint64_t copied = 0;
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, kBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    err = write_all(out->get(), buffer, static_cast<std::size_t>(n));
    if (err != 0) break;
    copied += static_cast<std::uint64_t>(n);
  }
  if (err == 0 && ::fsync(out->get()) != 0) err = errno;
  // Renamed while still open, so the name only ever refers to complete data.
  bool target_taken = false;
  if (err == 0) {
    if (commit == Commit::Replace) {
      if (::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    } else {
      err = rename_no_replace(temp, target);
      if (err == EEXIST) {
        target_taken = true;
        err = 0;
      }
    }
  }
  if (err == 0) err = out->close();
  if (err != 0 || target_taken) {
    out->close();
    remove_quietly(temp);
    if (err != 0) return errno_failure(err);
    return std::optional<std::uint64_t>{};
  }
  return std::optional<std::uint64_t>{copied};
}

}  // namespace

Result<std::uint64_t> copy_file_atomic(const fs::path& source, const fs::path& target) {
  auto copied = copy_through_temp(source, target, Commit::Replace);
  if (!copied) return copied.failure();
  return **copied;
}

Result<std::optional<std::uint64_t>> copy_file_if_absent(const fs::path& source, const fs::path& target) {
  return copy_through_temp(source, target, Commit::NoReplace);
}

fs::path unique_sibling_path(const fs::path& folder, std::string_view prefix) {
  return unique_sibling_path(folder, prefix, unix_nanos_now());
}

fs::path unique_sibling_path(const fs::path& folder, std::string_view prefix, std::uint64_t nanos) {
  std::string stem = std::string(prefix) + "-" + std::to_string(nanos) + "-";
  for (std::uint64_t n = 0;; ++n) {
    fs::path candidate = folder / (stem + std::to_string(n));
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) return candidate;
  }
}

namespace {

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

Status measure_into(const fs::path& path, TreeMeasure& total, std::vector<FolderId>& open_folders) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno_failure(errno);
  if (S_ISREG(st.st_mode)) {
    total.files += 1;
    total.bytes += static_cast<std::uint64_t>(st.st_size);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return {};

  FolderId id{st.st_dev, st.st_ino};
  // Reached again through a link below itself: its files are being counted
  // by the outer visit already.
  if (std::find(open_folders.begin(), open_folders.end(), id) != open_folders.end()) return {};
  open_folders.push_back(id);

  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return fail(os_error_text(ec));
  while (it != fs::directory_iterator()) {
    if (auto st2 = measure_into(it->path(), total, open_folders); !st2) return st2;
    it.increment(ec);
    if (ec) return fail(os_error_text(ec));
  }
  open_folders.pop_back();
  return {};
}

}  // namespace

Result<TreeMeasure> measure_tree(const fs::path& path) {
  TreeMeasure total;
  std::vector<FolderId> open_folders;
  if (auto st = measure_into(path, total, open_folders); !st) return st.failure();
  return total;
}

}  // namespace qv

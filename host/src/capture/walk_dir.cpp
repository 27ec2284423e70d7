#include "capture/walk_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "lib/os_error.h"
#include "media/path_text.h"

namespace qv::capture {

namespace {

struct Entry {
  std::string path;
  bool directory;
  dev_t dev;
  ino_t ino;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

std::string child_path(const std::string& dir, const char* name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

Failure read_failure(const std::string& dir, int err) {
  return fail("walk: " + lossy_utf8(dir) + ": " + os_error_text(err));
}

// The folder's directories and regular files (links followed), in read
// order. Entries that cannot be stated because a link dangles or loops are
// passed over, as are fifos, sockets and devices: none of them is a file to
// import, and opening a fifo would block.
Result<std::vector<Entry>> read_entries(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return read_failure(dir, errno);
  std::unique_ptr<DIR, DirCloser> stream(::fdopendir(dfd));
  if (!stream) {
    const int err = errno;
    ::close(dfd);
    return read_failure(dir, err);
  }
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(stream.get());
    if (!e) {
      if (errno != 0) return read_failure(dir, errno);
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, 0) != 0) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;
      return read_failure(child_path(dir, e->d_name), errno);
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    entries.push_back({child_path(dir, e->d_name), S_ISDIR(st.st_mode), st.st_dev, st.st_ino});
  }
  return entries;
}

}  // namespace

Result<std::vector<std::string>> walk_dir(const std::string& dir) {
  struct stat root;
  if (dir.empty() || ::stat(dir.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) {
    return fail("not a directory: " + lossy_utf8(dir));
  }
  std::set<std::pair<dev_t, ino_t>> visited{{root.st_dev, root.st_ino}};

  // One frame per open level: its entries and the next one to look at. The
  // stack keeps the order of a recursive walk without the call depth.
  struct Frame {
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto top = read_entries(dir);
  if (!top) return top.failure();
  stack.push_back({std::move(*top)});

  std::vector<std::string> files;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    Entry& entry = frame.entries[frame.next++];
    if (!entry.directory) {
      files.push_back(lossy_utf8(entry.path));
      continue;
    }
    if (!visited.insert({entry.dev, entry.ino}).second) continue;
    auto below = read_entries(entry.path);
    if (!below) return below.failure();
    stack.push_back({std::move(*below)});  // `frame` and `entry` are not used after this
  }
  return files;
}

}  // namespace qv::capture

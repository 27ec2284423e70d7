/*
 * Keeps a map from inotify watch descriptors to folder paths, because an event carries only a
 * descriptor and a name. start() opens the descriptors and walks the tree on the caller's thread,
 * then starts the poll thread, which from there on is the only one to use the map and to run the
 * callback. Each read of the queue goes through handle(), which updates the watches and collects
 * paths for one callback. The destructor wakes the thread through the eventfd and joins it.
 */
#include "platform/recursive_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>
#include <unordered_map>

#include "lib/os_error.h"
#include "media/unique_fd.h"

namespace qv::platform {

namespace {

// IN_EXCL_UNLINK drops events for files that are already unlinked but still held open.
constexpr std::uint32_t kFolderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                      IN_EXCL_UNLINK;

// Avoids a doubled slash under the root folder: "/" and "tmp" give "/tmp", "/a" and "b" give
// "/a/b".
std::string child(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.ends_with('/')) out.push_back('/');
  out.append(name);
  return out;
}

std::string watch_limit_text() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  long limit = 0;
  in >> limit;
  return "the limit fs.inotify.max_user_watches (" + std::to_string(limit) + ") is reached";
}

// The slash test keeps siblings apart: "/a/b" covers "/a/b/c" but not "/a/bc".
bool is_prefix_path(const std::string& prefix, const std::string& path) {
  return path == prefix || (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
}

}  // namespace

struct RecursiveWatcher::Impl {
  std::string root;
  FolderFilter enter;
  // Runs on the poll thread, so it must not destroy the watcher, whose destructor joins that
  // thread.
  PathsCallback on_paths;
  UniqueFd inotify;
  UniqueFd stop;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> folder path
  std::thread poller;

  // Watches `dir` and the folders below it; with `report`, the files found
  // are added to `out`. A failure to watch is returned (errno); listing
  // failures pass over the folder.
  int watch_tree(const std::string& dir, std::vector<std::string>* report) {
    // The watch comes before the listing, so a file made in between is seen by at least one of
    // them; it may be reported twice. Adding a folder that is already watched returns its existing
    // descriptor, so the map entry is overwritten, not doubled.
    const int wd = ::inotify_add_watch(inotify.get(), dir.c_str(), kFolderMask);
    if (wd < 0) return errno;
    folders[wd] = dir;
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return 0;
    // Subfolders are visited after the stream is closed, so the recursion holds one directory
    // stream open at a time, however deep the tree.
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(stream)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = child(dir, name);
      struct stat st;
      // An entry that vanished since it was listed is skipped. lstat makes a link to a folder
      // count as a file, so it is reported but not entered.
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (!enter || enter(name)) subfolders.push_back(path);
      } else if (report) {
        report->push_back(path);
      }
    }
    ::closedir(stream);
    for (const std::string& sub : subfolders) {
      if (int err = watch_tree(sub, report); err != 0) return err;
    }
    return 0;
  }

  // Drops the watches of `dir` and all folders below it. The kernel answers each removal with
  // IN_IGNORED, which handle() then applies to an entry already gone.
  void forget_tree(const std::string& dir) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (is_prefix_path(dir, it->second)) {
        ::inotify_rm_watch(inotify.get(), it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const char* buffer, ssize_t length, std::vector<std::string>& out) {
    std::unordered_map<std::uint32_t, std::string> moved_out;  // cookie -> folder path
    for (const char* p = buffer; p < buffer + length;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      // ev->len is the size of the padded name field, possibly 0. Advancing here lets every
      // `continue` below move on to the next event.
      p += sizeof(inotify_event) + ev->len;
      // Tested before the map lookup, because an overflow event carries descriptor -1 and belongs
      // to no folder.
      if (ev->mask & IN_Q_OVERFLOW) {
        watch_tree(root, &out);
        continue;
      }
      if (ev->mask & IN_IGNORED) {
        folders.erase(ev->wd);
        continue;
      }
      auto folder = folders.find(ev->wd);
      if (folder == folders.end() || ev->len == 0) continue;  // events on the folder itself
      const std::string path = child(folder->second, ev->name);
      const bool is_dir = ev->mask & IN_ISDIR;
      out.push_back(path);
      if (!is_dir) continue;
      if (ev->mask & IN_MOVED_FROM) {
        // A rename inside the tree gives two events with the same cookie. The second removes this
        // entry, so what is left after the loop has no matching arrival in this buffer.
        moved_out[ev->cookie] = path;
      } else if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        if (ev->mask & IN_MOVED_TO) moved_out.erase(ev->cookie);
        if (!enter || enter(ev->name)) {
          // Watching the moved folder again yields its old descriptors, now
          // mapped to the new paths.
          watch_tree(path, &out);
        }
      }
    }
    // Folders that left the tree: their descriptors would keep reporting
    // from wherever they went.
    for (const auto& [cookie, path] : moved_out) forget_tree(path);
  }

  void poll_loop() {
    // Aligned because the events are read in place through a cast pointer.
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Tested first, so a stop request wins over a backlog of events.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      std::vector<std::string> paths;
      handle(buffer, n, paths);
      if (!paths.empty()) on_paths(std::move(paths));
    }
  }
};

Result<std::unique_ptr<RecursiveWatcher>> RecursiveWatcher::start(const std::string& root, FolderFilter enter,
                                                                  PathsCallback on_paths) {
  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->enter = std::move(enter);
  impl->on_paths = std::move(on_paths);
  impl->inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!impl->inotify.valid()) return fail("watcher: " + os_error_text(errno));
  impl->stop = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->stop.valid()) return fail("watcher: " + os_error_text(errno));
  // The thread starts only after the whole tree is watched, so a failure here leaves no thread to
  // stop.
  if (int err = impl->watch_tree(root, nullptr); err != 0) {
    std::string text = "watch root: " + os_error_text(err);
    if (err == ENOSPC) text += "; " + watch_limit_text();
    return fail(text);
  }
  // The pointer stays valid when the unique_ptr is moved, since the Impl itself does not move.
  Impl* raw = impl.get();
  impl->poller = std::thread([raw] { raw->poll_loop(); });
  return std::unique_ptr<RecursiveWatcher>(new RecursiveWatcher(std::move(impl)));
}

RecursiveWatcher::RecursiveWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The thread must end before impl_ is destroyed, because it uses the Impl's descriptors and map.
RecursiveWatcher::~RecursiveWatcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(impl_->stop.get(), &one, sizeof one);
  if (impl_->poller.joinable()) impl_->poller.join();
}

}  // namespace qv::platform

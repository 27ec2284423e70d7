#pragma once
// A recursive directory watcher on inotify: one watch per folder, links never
// followed. Only changes are watched (writes, attribute changes, creations,
// deletions, moves), never reads: a reader of the files must not wake it.
// A folder that appears (created or moved in) is watched, then listed, and
// every file in it reported, so files made before its watch existed are not
// missed; a folder moved within the tree keeps its watches under the new
// path; when the kernel's queue overflows every folder is walked again and
// every file reported. A poll thread (inotify fd plus a stop eventfd) reads
// the events and calls the callback with the changed paths.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace qv::platform {

class RecursiveWatcher {
 public:
  using PathsCallback = std::function<void(std::vector<std::string> paths)>;
  // Whether to watch (and enter) a sub-folder of this name.
  using FolderFilter = std::function<bool(std::string_view name)>;

  // Watches `root` and the folders below it that `enter` accepts. Failures:
  // "watcher: <cause>" when inotify is unavailable, "watch root: <cause>"
  // when a folder cannot be watched (naming fs.inotify.max_user_watches
  // when that limit is reached).
  static Result<std::unique_ptr<RecursiveWatcher>> start(const std::string& root, FolderFilter enter,
                                                         PathsCallback on_paths);

  // Stops the poll thread and closes every descriptor; no callback runs after.
  ~RecursiveWatcher();

  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

  struct Impl;

 private:
  explicit RecursiveWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::platform

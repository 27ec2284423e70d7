#pragma once
// One running program per user, without D-Bus: the first instance holds an
// exclusive lock on a file and listens on a Unix socket beside it, both in a
// private folder ($XDG_RUNTIME_DIR/com.quorvale.app, else the app-data
// folder). A later launch finds the lock taken, tells the first instance over
// the socket to come forward, and ends.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "lib/result.h"

namespace qv::platform {

class InstanceGuard {
 public:
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the lock in `folder` (created 0700 when missing). nullptr when
  // another instance holds it.
  static Result<std::unique_ptr<InstanceGuard>> claim(const std::filesystem::path& folder);

  // Asks the instance holding the lock in `folder` to come forward; waits
  // briefly for it to listen when it is still starting.
  static Status signal_running(const std::filesystem::path& folder);

  // Calls `on_second_launch` on the default GLib main context each time a
  // later launch signals.
  void listen(std::function<void()> on_second_launch);

  // Stops listening and gives up the lock, so that a relaunched program can
  // claim it.
  void release();

 private:
  InstanceGuard() = default;
  static int on_readable(int fd, unsigned condition, void* self);
  int lock_fd_ = -1;
  int dir_fd_ = -1;
  int listen_fd_ = -1;
  unsigned source_id_ = 0;
  std::function<void()> on_second_launch_;
};

// $XDG_RUNTIME_DIR/com.quorvale.app when XDG_RUNTIME_DIR is an absolute
// path, else the app-data folder.
Result<std::filesystem::path> instance_folder();

}  // namespace qv::platform

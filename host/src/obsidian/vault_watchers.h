#pragma once
// ObsidianWatcherState: one recursive watcher per vault root key, each with
// an event thread that waits for 500 ms of quiet, then emits
// "quorvale:obsidian-changed" {root, paths} with the changed notes.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/events.h"
#include "lib/result.h"

namespace qv::obsidian {

class VaultWatch;

class ObsidianWatcherState {
 public:
  explicit ObsidianWatcherState(EventSink* events);
  ~ObsidianWatcherState();

  // Replaces any watcher of the same vault. Failures: those of
  // resolve_vault_root, "watcher: ", "watch root: ".
  Status start(const std::string& root);
  // Stops the watcher of `root` (keyed by its canonical form, else the text
  // as sent), or every watcher when `root` is nullopt.
  void stop(const std::optional<std::string>& root);

  std::size_t size() const;

 private:
  EventSink* events_;
  mutable std::mutex mu_;
  std::map<std::string, std::unique_ptr<VaultWatch>> watches_;
};

}  // namespace qv::obsidian

#include "obsidian/vault_watchers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/recursive_watcher.h"
#include "obsidian/vault_paths.h"

namespace qv::obsidian {

namespace fs = std::filesystem;

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(500);

// Folders that never hold a vault's notes and can be huge: not watched, so
// they cost no inotify watches. Other dot-folders such as ".trash" stay
// watched: a note moved there is a change.
bool watched_folder(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower != ".git" && lower != "node_modules";
}

// The paths of one notification batch, from the watcher's poll thread to the
// event thread; stop() ends the event thread at once.
class PathChannel {
 public:
  void send(std::vector<std::string> paths) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(paths));
    ready_.notify_one();
  }
  void stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    ready_.notify_one();
  }
  // Moves every waiting path into `into`. False when stopped. With a
  // deadline, also true with nothing taken when the deadline passed.
  bool take(std::set<std::string>& into, std::optional<std::chrono::steady_clock::time_point> deadline,
            bool& took) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return stopped_ || !queue_.empty(); };
    if (deadline) ready_.wait_until(lock, *deadline, ready);
    else ready_.wait(lock, ready);
    if (stopped_) return false;
    took = !queue_.empty();
    for (auto& batch : queue_)
      for (auto& p : batch) into.insert(std::move(p));
    queue_.clear();
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::vector<std::string>> queue_;
  bool stopped_ = false;
};

std::vector<std::string> changed_notes(const fs::path& root, const std::set<std::string>& pending) {
  std::set<std::string> notes;
  for (const std::string& raw : pending) {
    std::error_code ec;
    fs::path path = fs::canonical(raw, ec);
    if (ec) path = raw;  // deleted, or the old name of a moved note
    if (!is_markdown_path(path)) continue;
    auto rel = vault_relative_path(root, path);
    if (rel && !rel->empty()) notes.insert(*rel);
  }
  return {notes.begin(), notes.end()};
}

}  // namespace

class VaultWatch {
 public:
  VaultWatch(fs::path root, std::string key, EventSink* events)
      : root_(std::move(root)), key_(std::move(key)), events_(events) {}

  Status start() {
    const std::string root_text = root_.native();
    auto watcher = platform::RecursiveWatcher::start(root_text, watched_folder,
                                                     [this, root_text](std::vector<std::string> paths) {
                                                       filter_and_send(root_text, std::move(paths));
                                                     });
    if (!watcher) return watcher.failure();
    watcher_ = std::move(*watcher);
    thread_ = std::thread([this] { run(); });
    return {};
  }

  ~VaultWatch() {
    watcher_.reset();  // no more notifications after this
    channel_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void filter_and_send(const std::string& root_text, std::vector<std::string> paths) {
    std::vector<std::string> kept;
    for (std::string& p : paths) {
      if (p.starts_with(root_text)) {
        kept.push_back(std::move(p));
        continue;
      }
      std::error_code ec;
      fs::path canonical = fs::canonical(p, ec);
      if (!ec && canonical.native().starts_with(root_text)) kept.push_back(std::move(p));
    }
    if (!kept.empty()) channel_.send(std::move(kept));
  }

  void run() {
    for (;;) {
      std::set<std::string> pending;
      bool took = false;
      if (!channel_.take(pending, std::nullopt, took)) return;
      for (;;) {
        if (!channel_.take(pending, std::chrono::steady_clock::now() + kQuiet, took)) return;
        if (!took) break;
      }
      auto notes = changed_notes(root_, pending);
      if (notes.empty() || !events_) continue;
      events_->emit("quorvale:obsidian-changed", Json{{"root", key_}, {"paths", notes}});
    }
  }

  fs::path root_;
  std::string key_;
  EventSink* events_;
  PathChannel channel_;
  std::unique_ptr<platform::RecursiveWatcher> watcher_;
  std::thread thread_;
};

ObsidianWatcherState::ObsidianWatcherState(EventSink* events) : events_(events) {}

ObsidianWatcherState::~ObsidianWatcherState() { stop(std::nullopt); }

Status ObsidianWatcherState::start(const std::string& root) {
  auto canonical = resolve_vault_root(root);
  if (!canonical) return canonical.failure();
  const std::string key = vault_root_key(*canonical);
  std::unique_ptr<VaultWatch> old;
  {
    std::lock_guard lock(mu_);
    if (auto it = watches_.find(key); it != watches_.end()) {
      old = std::move(it->second);
      watches_.erase(it);
    }
  }
  old.reset();
  auto watch = std::make_unique<VaultWatch>(*canonical, key, events_);
  if (Status s = watch->start(); !s) return s;
  {
    std::lock_guard lock(mu_);
    old = std::move(watches_[key]);  // a start for the same vault that finished in between
    watches_[key] = std::move(watch);
  }
  return {};
}

void ObsidianWatcherState::stop(const std::optional<std::string>& root) {
  std::vector<std::unique_ptr<VaultWatch>> stopped;
  {
    std::lock_guard lock(mu_);
    if (!root) {
      for (auto& [key, watch] : watches_) stopped.push_back(std::move(watch));
      watches_.clear();
    } else {
      std::error_code ec;
      fs::path canonical = fs::canonical(*root, ec);
      const std::string key = ec ? *root : vault_root_key(canonical);
      if (auto it = watches_.find(key); it != watches_.end()) {
        stopped.push_back(std::move(it->second));
        watches_.erase(it);
      }
    }
  }
  // Joined outside the lock: an event thread never waits for it, but a
  // start for another vault should not wait for these joins.
  stopped.clear();
}

std::size_t ObsidianWatcherState::size() const {
  std::lock_guard lock(mu_);
  return watches_.size();
}

}  // namespace qv::obsidian

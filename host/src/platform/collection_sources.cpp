/*
 * Keeps a count of loads per open collection file and answers whether a path is recorded as a
 * source in one of them. The counts live in one map behind a mutex; a query copies the file names
 * out and then searches each database in turn until one matches.
 */
#include "platform/collection_sources.h"

#include <map>
#include <mutex>
#include <vector>

#include "lib/sqlite.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

std::mutex mu;
std::map<fs::path, int>& open_files() {
  static std::map<fs::path, int> files;
  return files;
}

bool names_source(const fs::path& file, std::initializer_list<std::string_view> paths) {
  auto conn = sql::Connection::open(file, sql::OpenOptions{.read_only = true, .foreign_keys = false});
  if (!conn) return false;
  auto stmt = conn->prepare("SELECT 1 FROM sources WHERE path = ?1 LIMIT 1");
  if (!stmt) return false;
  for (std::string_view p : paths) {
    // The statement is prepared once and reset for each path, because a stepped statement must be
    // reset before it is bound again.
    if (!stmt->reset() || !stmt->bind_text(1, std::string(p))) return false;
    auto row = stmt->step();
    if (row && *row) return true;
  }
  return false;
}

}  // namespace

void note_collection_opened(const fs::path& file) {
  std::lock_guard lock(mu);
  ++open_files()[file];
}

void note_collection_closed(const fs::path& file) {
  std::lock_guard lock(mu);
  auto it = open_files().find(file);
  // Closing a file that was never noted does nothing.
  if (it != open_files().end() && --it->second <= 0) open_files().erase(it);
}

bool is_open_collection_source(std::initializer_list<std::string_view> paths) {
  std::vector<fs::path> files;
  {
    // The lock covers only the copying, so slow database reads do not hold up loads and closes.
    std::lock_guard lock(mu);
    for (const auto& [file, count] : open_files()) files.push_back(file);
  }
  for (const auto& file : files)
    if (names_source(file, paths)) return true;
  return false;
}

}  // namespace qv::platform

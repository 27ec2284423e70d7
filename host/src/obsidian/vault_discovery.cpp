/*
 * Looks for vaults below the home folder and a few usual subfolders, collecting every hit in one
 * list that is then stripped of repeats and sorted. Folders that cannot be opened or examined are
 * passed over, so the result may be shorter but the search goes on.
 */
#include "obsidian/vault_discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "media/path_text.h"
#include "obsidian/vault_paths.h"

namespace qv::obsidian {

namespace fs = std::filesystem;

namespace {

// Each level of recursion spends one: children of the root are tested with 4 left,
// great-great-grandchildren with 1, and a call with 0 returns.
constexpr int kDepthBudget = 4;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void search(const std::string& dir, int budget, std::vector<DiscoveredVault>& found) {
  if (budget <= 0) return;
  std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
  if (!stream) return;
  std::vector<std::string> children;
  while (const dirent* e = ::readdir(stream.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || is_skipped_vault_dir(name)) continue;
    const std::string path = dir.ends_with('/') ? dir + e->d_name : dir + "/" + e->d_name;
    struct stat st;
    // lstat leaves links unfollowed, so a link back to a parent cannot send the search round in
    // circles.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    children.push_back(path);
  }
  // Closed before recursing, so only one directory stream is open at a time.
  stream.reset();
  for (const std::string& path : children) {
    if (is_folder(path + "/.obsidian")) {
      std::error_code ec;
      fs::path canonical = fs::canonical(path, ec);
      found.push_back({lossy_utf8(fs::path(path).filename().native()), lossy_utf8(ec ? path : canonical.native())});
    }
    // A vault is searched too, since it may contain another.
    search(path, budget - 1, found);
  }
}

}  // namespace

std::vector<DiscoveredVault> discover_vaults() {
  const char* home_env = std::getenv("USERPROFILE");
  if (!home_env) home_env = std::getenv("HOME");
  if (!home_env) return {};
  const std::string home = home_env;
  std::vector<DiscoveredVault> found;
  // The searches overlap: a vault in Documents is also met from home.
  for (const char* sub : {"", "Desktop", "Documents", "OneDrive", "iCloudDrive"}) {
    const std::string root = *sub ? (fs::path(home) / sub).native() : home;
    if (!is_folder(root)) continue;
    search(root, kDepthBudget, found);
  }
  std::vector<DiscoveredVault> unique;
  std::set<std::string> seen;
  // The first hit for a path wins; insert() copies the path before the vault is moved.
  for (auto& vault : found)
    if (seen.insert(vault.path).second) unique.push_back(std::move(vault));
  std::sort(unique.begin(), unique.end(), [](const DiscoveredVault& a, const DiscoveredVault& b) {
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
  return unique;
}

}  // namespace qv::obsidian

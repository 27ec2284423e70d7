/*
 * Lists a vault's notes and writes the list as JSON. The root is made canonical first, then a
 * Walker goes down the tree depth first, adding to one shared list that is taken from it after the
 * walk and sorted. An error in a subfolder travels up through the recursive calls and ends the
 * scan, so a partial list is never returned.
 */
#include "obsidian/vault_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "lib/json_writer.h"
#include "lib/os_error.h"
#include "media/path_text.h"
#include "obsidian/vault_paths.h"

namespace qv::obsidian {

namespace fs = std::filesystem;

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// 1 s and 500000000 ns give 1500. The cast comes before the multiplication so that the product is
// computed in 64 bits.
std::int64_t unix_ms(const struct timespec& t) {
  if (t.tv_sec < 0 || (t.tv_sec == 0 && t.tv_nsec == 0)) return 0;
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::optional<std::string> real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

class Walker {
 public:
  // The root must be canonical: add() takes it off the front of canonical paths by comparing
  // components.
  explicit Walker(fs::path root) : root_(std::move(root)) {}

  Status walk(const std::string& dir) {
    std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
    if (!stream) return fail("read dir " + lossy_utf8(dir) + ": " + os_error_text(errno));
    const int dfd = ::dirfd(stream.get());
    for (;;) {
      // readdir returns null both at the end and on error; only errno tells them apart, and the
      // calls made for the previous entry may have left it set.
      errno = 0;
      const dirent* e = ::readdir(stream.get());
      if (!e) {
        if (errno != 0) return fail("read dir entry: " + os_error_text(errno));
        break;
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir.ends_with('/') ? dir + e->d_name : dir + "/" + e->d_name;
      struct stat st;
      // Looked up relative to the open folder and without following links, so a link is seen as a
      // link and reaches its own branch below.
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since it was listed
        return fail("read dir entry: " + os_error_text(errno));
      }
      if (S_ISDIR(st.st_mode)) {
        // Only folders are held to the skip rule; a file named ".x.md" is still listed.
        if (is_skipped_vault_dir(name)) continue;
        // Not a link, inside a canonical folder: already canonical.
        if (Status s = walk(path); !s) return s;
      } else if (S_ISREG(st.st_mode)) {
        if (is_markdown_path(fs::path(std::string(name)))) add(path, st);
      } else if (S_ISLNK(st.st_mode)) {
        // A link that is broken, loops or leads to a folder is passed over without failing the
        // scan. Ignoring linked folders also keeps the recursion finite.
        auto target = real_path(path);
        if (!target) continue;
        struct stat ts;
        if (::stat(target->c_str(), &ts) != 0 || !S_ISREG(ts.st_mode)) continue;
        if (!lies_under(root_, *target) || !is_markdown_path(*target)) continue;
        add(*target, ts);
      }
    }
    return {};
  }

  std::vector<VaultNoteEntry> take() { return std::move(entries_); }

 private:
  void add(const std::string& canonical, const struct stat& st) {
    auto rel = vault_relative_path(root_, canonical);
    if (!rel || rel->empty()) return;
    entries_.push_back({lossy_utf8(canonical), *rel, unix_ms(st.st_mtim), static_cast<std::int64_t>(st.st_size)});
  }

  fs::path root_;
  std::vector<VaultNoteEntry> entries_;
};

}  // namespace

Result<std::vector<VaultNoteEntry>> scan_vault(const std::string& root) {
  auto canonical = resolve_vault_root(root);
  if (!canonical) return canonical.failure();
  Walker walker(*canonical);
  if (Status s = walker.walk(canonical->native()); !s) return s.failure();
  auto entries = walker.take();
  // readdir gives no fixed order, so sorting makes the list repeatable. By bytes, "Z.md" comes
  // before "a.md", and "a.md" before "a/b.md".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const VaultNoteEntry& a, const VaultNoteEntry& b) { return a.relative_path < b.relative_path; });
  return entries;
}

// Keys are fixed text and need no escaping; the paths do. No entries give "[]".
std::string vault_notes_json(const std::vector<VaultNoteEntry>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"absolutePath\":";
    json_append_string(out, entries[i].absolute_path);
    out += ",\"relativePath\":";
    json_append_string(out, entries[i].relative_path);
    out += ",\"modified\":";
    json_append_int(out, entries[i].modified);
    out += ",\"size\":";
    json_append_int(out, entries[i].size);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

}  // namespace qv::obsidian

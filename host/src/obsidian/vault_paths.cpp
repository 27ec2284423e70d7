/*
 * Decides which paths count as part of a vault. A note path is first checked as text, then
 * resolved on disk and checked again, because a harmless-looking name may be a link leading
 * elsewhere. lies_under and vault_relative_path compare components without touching the disk, so
 * their answers are only meaningful for paths that are already canonical.
 */
#include "obsidian/vault_paths.h"

#include <sys/stat.h>

#include <algorithm>

#include "lib/os_error.h"
#include "media/path_text.h"
#include "media/safe_paths.h"

namespace qv::obsidian {

namespace fs = std::filesystem;

namespace {

// Bytes outside A to Z stay as they are, which keeps multi-byte UTF-8 names intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

// The relative path with "." components dropped, or nullopt when it is
// absolute or holds any component other than a plain name or ".".
std::optional<std::string> plain_relative(const std::string& relative) {
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return std::nullopt;
  std::string out;
  std::size_t i = 0;
  // Both slashes separate, so "a//.\b.md" gives "a/b.md". Empty input gives an empty string, not
  // nullopt; validate_vault_note_path refuses it later.
  while (i <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", i);
    if (end == std::string::npos) end = relative.size();
    std::string_view part(relative.data() + i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    // A colon as second byte marks a drive prefix such as "C:", but "a:b.md" is refused by the
    // same test.
    if (part == ".." || (part.size() >= 2 && part[1] == ':')) return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

}  // namespace

Result<fs::path> resolve_vault_root(const std::string& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(root), ec);
  if (ec) return fail("vault root: " + os_error_text(ec));
  struct stat st;
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("not a directory: " + root);
  return canonical;
}

Result<NotePath> validate_vault_note_path(const std::string& root, const std::string& relative) {
  auto plain = plain_relative(relative);
  if (!plain) return fail("relative path escapes the vault");
  auto canonical_root = resolve_vault_root(root);
  if (!canonical_root) return canonical_root.failure();
  auto joined = join_inside(*canonical_root, *plain);
  if (!joined) return fail("relative path escapes the vault");
  std::error_code ec;
  // Resolves every link and needs the note to exist, so a missing note fails here with "note
  // path:".
  fs::path note = fs::canonical(*joined, ec);
  if (ec) return fail("note path: " + os_error_text(ec));
  if (!lies_under(*canonical_root, note) || note == *canonical_root) return fail("note path escapes the vault");
  struct stat st;
  // Tested on the resolved file: a link "a.md" to "b.txt" is refused.
  if (::stat(note.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_markdown_path(note))
    return fail("not a markdown note");
  return NotePath{*canonical_root, note};
}

bool is_markdown_path(const fs::path& path) {
  // The extension includes its dot, hence substr(1) below. A file named just ".md" has no
  // extension and is not a note.
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  ext = ascii_lower(ext.substr(1));
  return ext == "md" || ext == "markdown";
}

bool lies_under(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (const fs::path& part : root) {
    // A trailing slash on the root yields an empty last component, which would match nothing.
    // Whole components are compared, so "/v/notes2" does not lie under "/v/notes".
    if (part.empty()) continue;
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

std::optional<std::string> vault_relative_path(const fs::path& root, const fs::path& path) {
  if (!lies_under(root, path)) return std::nullopt;
  std::string rel = lossy_utf8(path.lexically_relative(root).generic_string());
  // The root itself comes out as "."; callers test for an empty string instead.
  if (rel == ".") rel.clear();
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

bool is_skipped_vault_dir(std::string_view name) {
  if (!name.empty() && name.front() == '.') return true;
  return ascii_lower(name) == "node_modules";
}

std::string vault_root_key(const fs::path& canonical_root) { return lossy_utf8(canonical_root.native()); }

}  // namespace qv::obsidian

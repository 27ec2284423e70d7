#pragma once
// The path rules every vault command shares: a vault is named by its
// canonical root, and a note is only reached through a relative path proven
// to stay inside that root and to name a Markdown file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::obsidian {

// The canonical root, a folder: "vault root: <cause>" or "not a directory:
// <root as sent>".
Result<std::filesystem::path> resolve_vault_root(const std::string& root);

struct NotePath {
  std::filesystem::path root;  // canonical
  std::filesystem::path note;  // canonical, under root, a regular Markdown file
};

// Checks a note path relative to the vault root, in order: "relative path
// escapes the vault", the root's failures, "note path: <cause>", "note path
// escapes the vault", "not a markdown note". "." components are dropped
// first, so "./a.md" names a.md.
Result<NotePath> validate_vault_note_path(const std::string& root, const std::string& relative);

// Extension "md" or "markdown" in any ASCII case.
bool is_markdown_path(const std::filesystem::path& path);

// `path` with `root` taken off its front, "\" as "/"; nullopt when `path`
// does not lie under `root` component by component.
std::optional<std::string> vault_relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

// True when `path` equals `root` or lies under it, component by component.
bool lies_under(const std::filesystem::path& root, const std::filesystem::path& path);

// Dot-folders (".git", ".trash", ".obsidian", ...) and "node_modules" in any
// case: never scanned.
bool is_skipped_vault_dir(std::string_view name);

// The key of a vault in the watcher state and the change events: the
// canonical root as text, invalid UTF-8 replaced.
std::string vault_root_key(const std::filesystem::path& canonical_root);

}  // namespace qv::obsidian

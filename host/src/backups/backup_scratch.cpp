/*
 * Locates the backup folder and checks that a scratch path names a file directly inside it. Name
 * checks come first and need no disk access; the folder comparison follows.
 */
#include "backups/backup_scratch.h"

#include "backups/backup_names.h"
#include "lib/os_error.h"
#include "media/path_text.h"

namespace qv {

namespace fs = std::filesystem;

fs::path backups_dir(const fs::path& app_data) { return app_data / "backups"; }

Result<fs::path> resolve_backup_scratch(const fs::path& app_data, const std::string& scratch_path) {
  fs::path path(scratch_path);
  std::string name = path.filename().native();
  // Refusing invalid UTF-8 here keeps it out of the failure text below, which quotes the name.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return fail("invalid backup scratch path");

  constexpr std::string_view kExtension = ".dbtmp";
  std::string_view stem(name);
  bool named = stem.ends_with(kExtension);
  if (named) {
    stem.remove_suffix(kExtension.size());
    // Only the part before the first "-" must be a number; the label is not examined.
    named = parse_backup_number(stem.substr(0, stem.find('-'))).has_value();
  }
  if (!named) return fail("invalid backup scratch name: " + name);

  fs::path parent = path.parent_path();
  if (parent.empty()) return fail("backup scratch has no parent");

  std::error_code ec;
  fs::path backups = fs::canonical(backups_dir(app_data), ec);
  if (ec) return fail("backup dir: " + os_error_text(ec));
  // The parent is resolved rather than the file, because canonical() fails on a path that does not
  // exist.
  fs::path real_parent = fs::canonical(parent, ec);
  if (ec) return fail("backup scratch parent: " + os_error_text(ec));
  if (real_parent != backups) return fail("backup scratch is outside the app backup directory");
  return path;
}

}  // namespace qv

/*
 * Finds the per-user data folder from the environment, then the password database; data_home()
 * only computes a path, while app_data_dir() also creates the folder.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/os_error.h"

namespace qv::platform {

namespace fs = std::filesystem;

Result<fs::path> data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid by the base-directory rules.
  if (xdg && *xdg && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) return fail("no home directory");
  return fs::path(h) / ".local" / "share";
}

Result<fs::path> app_data_dir() {
  auto base = data_home();
  if (!base) return base.failure();
  fs::path dir = *base / kAppIdentifier;
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    // Parents get default permissions; the last folder is made separately so that it starts out
    // private. An existing folder keeps its mode.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    // EEXIST is accepted because another process may create the folder after the check above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  return dir;
}

}  // namespace qv::platform

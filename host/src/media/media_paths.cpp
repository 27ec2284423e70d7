#include "media/media_paths.h"

#include "lib/white_space.h"
#include "media/safe_paths.h"

namespace qv {

namespace fs = std::filesystem;

fs::path media_root(const fs::path& app_data) { return app_data / "media"; }

Result<fs::path> resolve_media_path(const fs::path& app_data, const std::string& subpath) {
  if (trim_white_space(subpath).empty()) return fail("invalid empty media path");
  const fs::path root = media_root(app_data);
  // Joined as given: blanks around a name are part of that name.
  auto target = join_inside(root, subpath);
  if (!target) return fail("unsafe media path: " + subpath);
  if (*target == root) return fail("invalid media path");
  return *target;
}

}  // namespace qv

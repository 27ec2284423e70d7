#include "platform/schemes/file_scope.h"

#include "platform/collection_sources.h"
#include "platform/paths.h"

namespace qv::platform {

namespace fs = std::filesystem;

bool path_is_within(const fs::path& inner, const fs::path& root) {
  auto i = inner.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *r) return false;
  }
  return true;
}

void AssetScope::allow(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  if (ec) return;
  std::lock_guard lock(mu_);
  for (const auto& r : roots_)
    if (r == canonical) return;
  roots_.push_back(std::move(canonical));
}

bool AssetScope::contains(const fs::path& requested, const fs::path& canonical) const {
  if (auto base = app_data_dir()) {
    std::error_code ec;
    fs::path base_canonical = fs::canonical(*base, ec);
    if (!ec && path_is_within(canonical, base_canonical)) return true;
  }
  {
    std::lock_guard lock(mu_);
    for (const auto& r : roots_)
      if (path_is_within(canonical, r)) return true;
  }
  // A source names its file as it was chosen; the link-free form counts too.
  // Either way the file served is the one that path resolves to now.
  return is_open_collection_source({requested.native(), canonical.native()});
}

AssetScope& asset_scope() {
  static AssetScope scope;
  return scope;
}

}  // namespace qv::platform

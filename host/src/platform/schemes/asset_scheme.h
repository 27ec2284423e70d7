#pragma once
// The asset scheme: the page loads local files (media, files chosen for
// import, a source's in-place file) as asset://localhost/<percent-encoded
// absolute path>. Only files in the file scope (file_scope.h) are served; a
// path that leaves it, also through a symbolic link, is refused.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/result.h"
#include "lib/scheme.h"
#include "platform/schemes/file_answer.h"
#include "platform/schemes/file_scope.h"

namespace qv::platform {

// What to answer for one asset request, with the file opened but no byte read.
FileAnswer answer_asset_request(const SchemeRequest& request, const AssetScope& scope);

// The absolute path an asset URL names, or the failure text; no check of
// scope or existence.
Result<std::filesystem::path> asset_url_path(std::string_view url);

}  // namespace qv::platform

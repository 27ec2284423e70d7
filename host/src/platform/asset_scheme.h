#pragma once
// The asset scheme: the page loads local files (media, files chosen for
// import) as asset://localhost/<percent-encoded absolute path>. Only files
// inside the app-data folder, or below a file or folder the user handed to
// the program (a dialog choice, a drop), are served; a path that leaves them,
// also through a symbolic link, is refused.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"
#include "lib/scheme.h"

namespace qv::platform {

class AssetScope {
 public:
  // Serves `root` and, for a folder, everything below it, until exit.
  void allow(const std::filesystem::path& root);
  // True when `canonical` (symbolic links resolved) lies in the scope.
  bool contains(const std::filesystem::path& canonical) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> roots_;
};

// The scope the window and the harness serve from.
AssetScope& asset_scope();

// What to answer for one asset request, before any byte is read: a failure
// status with its text, or which bytes of which file to send.
struct AssetAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;  // the body of a failure
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool sends_file() const { return status == 200 || status == 206; }
};

// Largest byte range answered at once; the client asks again for the rest.
inline constexpr std::uint64_t kMaxRangeBytes = 8ull << 20;

AssetAnswer answer_asset_request(const SchemeRequest& request, const AssetScope& scope);

// The absolute path an asset URL names, or the failure text; no check of
// scope or existence.
Result<std::filesystem::path> asset_url_path(std::string_view url);

// Reads `length` bytes at `offset`.
Result<std::string> read_file_part(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length);

// The whole answer with its bytes read, for the harness's scheme_request.
SchemeResponse handle_asset_request(const SchemeRequest& request);

}  // namespace qv::platform

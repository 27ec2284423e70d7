#pragma once
// The one file scope of the schemes that serve local files to the page
// (asset and pdffile): the app-data folder, the files and folders the user
// handed to the program (a dialog choice, a drop) and the in-place files the
// open collection's sources name (`sources.path`), so a local video or a
// relinked PDF opens again after a restart. Files are judged with their links
// resolved, so no link leads out of the scope.

#include <filesystem>
#include <mutex>
#include <vector>

namespace qv::platform {

class AssetScope {
 public:
  // Serves `root` and, for a folder, everything below it, until exit.
  void allow(const std::filesystem::path& root);
  // True when the scope serves the file asked for by the absolute path
  // `requested`, whose links resolve to `canonical`.
  bool contains(const std::filesystem::path& requested, const std::filesystem::path& canonical) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> roots_;
};

// The scope the window and the harness serve from.
AssetScope& asset_scope();

// True when `inner` is `root` or lies below it, compared component by
// component (both already canonical): /a/bc is not below /a/b.
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& root);

}  // namespace qv::platform

#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional "-" pre-release and "+"
// build part) and their order: a release is newer than its pre-releases,
// build parts never count. Only this shape is a version, so a version text
// is also safe as a folder name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
};

std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 as a is older than, equal to, newer than b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace qv::updater

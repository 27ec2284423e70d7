#pragma once
// The fixed origin the page is served from. The page's local storage is keyed
// by it, so it never changes between versions.

namespace qv::platform {

inline constexpr const char* kAppScheme = "quorvale";
inline constexpr const char* kAppOrigin = "quorvale://app";
inline constexpr const char* kAssetScheme = "asset";

}  // namespace qv::platform

#pragma once
// The fixed origin the page is served from. The page's local storage is keyed
// by it, so it never changes between versions.

namespace qv::platform {

inline constexpr const char* kAppScheme = "quorvale";
inline constexpr const char* kAppOrigin = "quorvale://app";
inline constexpr const char* kAssetScheme = "asset";

// The stream player's document: shipped with the page but served under an
// origin of its own, so the providers' scripts it loads never share the
// page's origin (and cannot reach the command handler).
inline constexpr const char* kPlayerScheme = "quorvale-player";
inline constexpr const char* kPlayerOrigin = "quorvale-player://player";
// Only this folder of the page's assets is served under the player origin.
inline constexpr const char* kPlayerFolder = "/player/";

}  // namespace qv::platform

#pragma once
// A release feed's manifest: the offered version, its notes and date, the
// channel it was published on, and this platform's package address and
// signature.

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::updater {

inline constexpr const char* kPlatformKey = "linux-x86_64";

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // https, or http to this computer
  std::string signature;  // minisign signature text (or its base64)
  std::string raw_json;   // the manifest as it came
};

// Failures name the member: "manifest: version is not a semantic version",
// "manifest: no package for linux-x86_64", ...
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// True when `offered` is a newer semantic version than `running`.
bool is_newer_version(const std::string& offered, const std::string& running);

}  // namespace qv::updater

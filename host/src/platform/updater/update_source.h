#pragma once
// Where updates come from and how they are fetched. The feed's base address
// and the publisher's minisign key are values of the build (none by
// default); a device may override either in `updater.json` in the app-data
// folder, a file the page has no way to write. Every address, also each
// redirect's, must be https, or http to this computer only; transfers are
// bounded in time and size.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::updater {

struct UpdaterConfig {
  std::string endpoint;  // base address; the manifests' names are added to it
  std::string pubkey;    // minisign public key text
};

// Build values, then updater.json's "endpoint" and "pubkey" over them.
// Failure: "updater.json: <cause>".
Result<UpdaterConfig> read_updater_config(const std::filesystem::path& app_data);

// https anywhere, http only to 127.0.0.1, [::1] or localhost.
Status check_update_address(const std::string& url);

// The base address joined with a manifest name ("latest.json").
Result<std::string> manifest_address(const std::string& endpoint, std::string_view name);

struct GetLimits {
  std::uint64_t max_bytes = 0;
  long connect_timeout_ms = 15'000;
  long total_timeout_ms = 0;  // 0: no overall limit (downloads), the stall limit holds
  long stall_seconds = 30;
};

// Receives the body in pieces; a failure stops the transfer with its text.
using BodySink = std::function<Status(std::string_view)>;
// Told once the final response's head arrived: its declared length, if any.
using HeadSink = std::function<void(std::optional<std::uint64_t>)>;

// GET with redirects followed one by one, each address checked. A status
// other than 200, a body past max_bytes, a time-out: failures naming it.
Status http_get(const std::string& url, const GetLimits& limits, const BodySink& body, const HeadSink& head = {});

}  // namespace qv::updater

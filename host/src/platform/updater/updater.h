#pragma once
// The updater of the desktop layer: checks a channel's manifest against the
// running version, keeps an offered update under a resource id for the page
// (which never passes an address), and downloads, verifies and installs it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lib/command.h"
#include "lib/host_context.h"
#include "platform/updater/manifest.h"

namespace qv::updater {

class UpdaterState {
 public:
  std::int64_t keep(UpdateManifest manifest);
  std::optional<UpdateManifest> find(std::int64_t rid) const;
  void set_installed_program(std::filesystem::path path);
  // The program to start instead of this one after an install, if any.
  std::optional<std::filesystem::path> installed_program() const;
  // One install at a time; false when one already runs.
  bool begin_install();
  void end_install();

 private:
  mutable std::mutex mu_;
  std::map<std::int64_t, UpdateManifest> found_;
  std::int64_t next_rid_ = 1;
  std::optional<std::filesystem::path> installed_;
  bool installing_ = false;
};

// Fetches `<endpoint>/<manifest_name>` and answers null or the metadata
// {rid, currentVersion, version, date, body, rawJson}; null too when no feed
// is configured. Failures: "update endpoints: <cause>" (unreadable
// updater.json), "update endpoint: <cause>" (bad address),
// "updater build: <cause>" (no usable key), "update check: <cause>".
Result<Reply> check_manifest(HostContext& context, const std::string& manifest_name);

// updater_check and updater_download_and_install; the state joins `context`.
void register_updater_facilities(CommandTable& table, HostContext& context);

}  // namespace qv::updater

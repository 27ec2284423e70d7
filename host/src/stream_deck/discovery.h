#pragma once
// The discovery file `stream-deck-bridge.json` in the application-data
// folder: where the plug-in (running as the same user) finds the port and
// pairing token of the current run. One compact JSON object, members
// app, pid, port, token, version, no line break.
//
// The folder is kept at mode 0700 (tightened when it is wider) and the file
// is created fresh with mode 0600 through a temporary sibling that is synced
// and renamed over the target, so no other local user can read the token and
// a plug-in never reads half a file.

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv::stream_deck {

inline constexpr const char* kDiscoveryFileName = "stream-deck-bridge.json";

// The compact text of the discovery file.
std::string discovery_text(std::uint32_t pid, std::uint16_t port, const std::string& token);

// Resolves and prepares the folder, then writes the file. Failures are the
// start step's texts: "app data: ", "create app data: ", "write discovery: ",
// "commit discovery: " followed by the cause. Returns the file's path.
Result<std::filesystem::path> write_discovery_file(std::uint16_t port, const std::string& token);

}  // namespace qv::stream_deck

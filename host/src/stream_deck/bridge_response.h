#pragma once
// The page's answer to one relayed command, as `stream_deck_bridge_respond`
// receives it and as the plug-in gets it back in a response line.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/result.h"

namespace qv::stream_deck {

struct BridgeResponse {
  std::uint32_t version = 0;
  std::string request_id;
  std::string command_id;
  std::string status;
  std::optional<std::string> message;
  std::optional<std::string> state;
};

// Reads {version, requestId, commandId, status, message?, state?}; other
// members are ignored. The failure names what is missing or mistyped.
Result<BridgeResponse> read_bridge_response(const Json& value);

}  // namespace qv::stream_deck

#pragma once
// The bridge's line protocol as text: reading one received line strictly as
// a ClientMessage, the request id a refusal echoes, and every line the bridge
// sends (compact JSON, members in alphabetical order, ending in a line feed).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "stream_deck/bridge_response.h"

namespace qv::stream_deck {

inline constexpr std::uint32_t kProtocolVersion = 1;
// A received line, counted with its line feed, holds at most this many bytes.
inline constexpr std::size_t kMaxLineBytes = 8192;

struct ClientInfo {
  std::string name;
  std::string version;
  std::optional<std::string> device_name;
};

struct ClientMessage {
  std::string type;
  std::uint32_t version = 0;
  std::string request_id;
  std::optional<std::string> token;
  std::optional<std::string> command_id;
  std::optional<ClientInfo> client;
};

// One line (without its line feed) read as a ClientMessage, or nothing when
// it is malformed: not one JSON object (trailing blanks aside), a member
// given twice at any depth, a required member missing, a member of the wrong
// type, or a version that is not an unsigned 32-bit integer (1.0, -1 and
// 4294967296 are all malformed).
std::optional<ClientMessage> parse_client_message(std::string_view line);

// The request id a refusal of this line carries: the line read leniently as
// any JSON value; when that is an object whose `requestId` is a string, that
// string (valid or not), else nothing (the refusal then says "invalid").
std::optional<std::string> echoed_request_id(std::string_view line);

// 1 to 80 bytes, each one of 0-9, A-Z, a-z, "-", ".", "_".
bool valid_request_id(std::string_view id);

// The compact text of `value` plus a line feed; a value that cannot be
// written (text that is not UTF-8) gives the fixed error line instead.
std::string encode_bridge_line(const Json& value);

std::string refusal_line(const std::optional<std::string>& request_id, std::string_view message);
std::string hello_reply_line(const std::string& request_id);
std::string status_line(const Json& statuses);
std::string response_line(const BridgeResponse& response);
std::string shutdown_line();

// The refusal texts.
namespace refusal {
inline constexpr std::string_view kTooLong = "message exceeds 8192 bytes";
inline constexpr std::string_view kNoNewline = "message must end with newline";
inline constexpr std::string_view kAuthTimeout = "authentication timed out";
inline constexpr std::string_view kEmpty = "message size is invalid";
inline constexpr std::string_view kMalformed = "malformed request";
inline constexpr std::string_view kVersion = "incompatible protocol version";
inline constexpr std::string_view kRequestId = "invalid request id";
inline constexpr std::string_view kUnknownType = "unknown message type";
inline constexpr std::string_view kAuthRequired = "authentication required";
inline constexpr std::string_view kAuthFailed = "authentication failed";
inline constexpr std::string_view kClientRequired = "client information required";
inline constexpr std::string_view kClientInvalid = "invalid client information";
inline constexpr std::string_view kGenerationGone = "bridge generation is no longer active";
inline constexpr std::string_view kTooManyClients = "too many clients";
inline constexpr std::string_view kConfigureFailed = "failed to configure authenticated connection";
inline constexpr std::string_view kHelloRequired = "hello required";
inline constexpr std::string_view kCommandRequired = "command id required";
inline constexpr std::string_view kUnknownCommand = "unknown semantic command";
inline constexpr std::string_view kBusy = "command queue is busy";
inline constexpr std::string_view kSurfaceUnavailable = "Quorvale command surface unavailable";
inline constexpr std::string_view kTimedOut = "Quorvale command timed out";
}  // namespace refusal

}  // namespace qv::stream_deck

/*
 * Turns a JSON value into a typed answer, one member after another, and stops at the first that is
 * missing or mistyped, so a failure names one problem even when there are several. Checks here
 * cover types and the range of the version; whether the version and the request id are acceptable
 * is left to the caller.
 */
#include "stream_deck/bridge_response.h"

#include <limits>

#include "lib/args.h"

namespace qv::stream_deck {

namespace {

Result<std::string> required_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(std::string("missing field `") + key + "`");
  if (!it->is_string()) return fail("invalid type: " + describe_json_type(*it) + ", expected a string");
  return it->get<std::string>();
}

// An absent member and an explicit null both succeed with an empty optional, so `!message` in the
// caller means a mistyped member, not a missing text.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail("invalid type: " + describe_json_type(*it) + ", expected a string");
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

Result<BridgeResponse> read_bridge_response(const Json& value) {
  if (!value.is_object()) return fail("invalid type: " + describe_json_type(value) + ", expected a map");
  BridgeResponse out;
  auto version = value.find("version");
  if (version == value.end()) return fail("missing field `version`");
  // The range is tested on the 64-bit value before narrowing: 4294967295 passes, while 4294967297
  // would otherwise wrap to 1. Negative numbers and fractions fail the first test.
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return fail("invalid type: " + describe_json_type(*version) + ", expected u32");
  out.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  auto request_id = required_text(value, "requestId");
  if (!request_id) return request_id.failure();
  auto command_id = required_text(value, "commandId");
  if (!command_id) return command_id.failure();
  auto status = required_text(value, "status");
  if (!status) return status.failure();
  auto message = optional_text(value, "message");
  if (!message) return message.failure();
  auto state = optional_text(value, "state");
  if (!state) return state.failure();
  out.request_id = std::move(*request_id);
  out.command_id = std::move(*command_id);
  out.status = std::move(*status);
  out.message = std::move(*message);
  out.state = std::move(*state);
  return out;
}

}  // namespace qv::stream_deck

/*
 * Turns received lines into checked messages and outgoing values into single lines.
 * parse_client_message() lets the parser drive StrictSax, which builds the tree, then checks the
 * members one by one; any failure gives nothing, and echoed_request_id() can read the same line
 * again to address the refusal. The reply builders go through encode_bridge_line(), where JSON
 * escaping keeps line feeds inside strings from splitting a line.
 */
#include "stream_deck/wire.h"

#include <limits>
#include <set>
#include <vector>

namespace qv::stream_deck {

namespace {

// Builds the JSON tree of one line, refusing a member name that repeats in
// the same object (the lenient parser would keep the last one silently).
class StrictSax : public nlohmann::json_sax<Json> {
 public:
  Json root;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Json* node = place(Json::object());
    stack_.push_back({node, {}, {}});
    return true;
  }
  // Returning false stops the parse. The names belong to one frame, so {"a":{"a":1}} passes while
  // {"a":1,"a":2} ends at the second key.
  bool key(string_t& k) override {
    Frame& top = stack_.back();
    if (!top.keys.insert(k).second) return false;
    top.key = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* node = place(Json::array());
    stack_.push_back({node, {}, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Malformed text makes sax_parse return false instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    // Points into the parent container. The parent receives nothing new until this frame is
    // popped, so a growing array cannot move a node that is still open.
    Json* node;
    std::set<std::string> keys;
    std::string key;
  };

  // Stores a value where the parser stands: as the root, at the end of the open array, or under
  // the last key read. For [{"x":1}] the object goes to the array's end, its address becomes the
  // new frame's node, and 1 then lands under "x".
  Json* place(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Frame& top = stack_.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(value));
      return &top.node->back();
    }
    return &((*top.node)[top.key] = std::move(value));
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  std::vector<Frame> stack_;
};

enum class Field { Absent, Ok, Bad };

// Writes `out` only on Ok. A null counts as absent when nullable, so "token":null equals no token;
// otherwise it is Bad.
Field text_member(const Json& object, const char* key, std::optional<std::string>& out, bool nullable) {
  auto it = object.find(key);
  if (it == object.end()) return Field::Absent;
  if (it->is_null() && nullable) return Field::Absent;
  if (!it->is_string()) return Field::Bad;
  out = it->get<std::string>();
  return Field::Ok;
}

// An empty result has two meanings: with `bad` untouched the client was null, with `bad` set it
// was malformed.
std::optional<ClientInfo> read_client(const Json& value, bool& bad) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) {
    bad = true;
    return std::nullopt;
  }
  std::optional<std::string> name, version, device;
  // The two required texts must be Ok, which guarantees they are set when dereferenced below; the
  // device name may be absent and fails only on a wrong type.
  if (text_member(value, "name", name, false) != Field::Ok || text_member(value, "version", version, false) != Field::Ok ||
      text_member(value, "deviceName", device, true) == Field::Bad) {
    bad = true;
    return std::nullopt;
  }
  return ClientInfo{std::move(*name), std::move(*version), std::move(device)};
}

// nlohmann's reader takes a NUL byte for the end of the input; in JSON text
// a NUL can never stand, so such a line is refused before it is read.
bool has_nul(std::string_view line) { return line.find('\0') != std::string_view::npos; }

}  // namespace

std::optional<ClientMessage> parse_client_message(std::string_view line) {
  if (has_nul(line)) return std::nullopt;
  StrictSax sax;
  // The last argument demands the end of the input after the value, so {} followed by more text is
  // refused. The tree is used only after success, as a stopped parse leaves it partial.
  if (!Json::sax_parse(line.begin(), line.end(), &sax, nlohmann::detail::input_format_t::json, true)) return std::nullopt;
  const Json& root = sax.root;
  if (!root.is_object()) return std::nullopt;
  ClientMessage msg;
  std::optional<std::string> type, request_id;
  if (text_member(root, "type", type, false) != Field::Ok) return std::nullopt;
  auto version = root.find("version");
  // The parser stores -1 as signed and 1.0 as a float, so the type test drops both, and the range
  // test must precede the narrowing cast below. Another version, such as 2, still passes:
  // comparing it with kProtocolVersion is left to the caller.
  if (version == root.end() || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  // Only presence and type count here; length and characters are checked by valid_request_id().
  if (text_member(root, "requestId", request_id, false) != Field::Ok) return std::nullopt;
  if (text_member(root, "token", msg.token, true) == Field::Bad) return std::nullopt;
  if (text_member(root, "commandId", msg.command_id, true) == Field::Bad) return std::nullopt;
  if (auto client = root.find("client"); client != root.end()) {
    bool bad = false;
    msg.client = read_client(*client, bad);
    if (bad) return std::nullopt;
  }
  msg.type = std::move(*type);
  msg.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  msg.request_id = std::move(*request_id);
  return msg;
}

std::optional<std::string> echoed_request_id(std::string_view line) {
  if (has_nul(line)) return std::nullopt;
  // With exceptions off, bad text yields a discarded value. A repeated name keeps its last value
  // here, so a line refused for a duplicate requestId can still give an id.
  Json value = Json::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto it = value.find("requestId");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool valid_request_id(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  // Explicit ASCII ranges do not depend on the locale and refuse each byte of a multi-byte UTF-8
  // character.
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string encode_bridge_line(const Json& value) {
  try {
    // dump() throws on text that is not UTF-8; the fallback is a ready literal, so it needs no
    // second encoding.
    return value.dump() + "\n";
  } catch (const std::exception&) {
    return "{\"version\":1,\"type\":\"response\",\"status\":\"error\"}\n";
  }
}

std::string refusal_line(const std::optional<std::string>& request_id, std::string_view message) {
  // nlohmann takes a braced list of pairs that each start with a string as an object, not an
  // array.
  return encode_bridge_line({{"message", message},
                             {"requestId", request_id.value_or("invalid")},
                             {"status", "error"},
                             {"type", "response"},
                             {"version", kProtocolVersion}});
}

std::string hello_reply_line(const std::string& request_id) {
  return encode_bridge_line(
      {{"requestId", request_id}, {"status", "accepted"}, {"type", "hello"}, {"version", kProtocolVersion}});
}

std::string status_line(const Json& statuses) {
  return encode_bridge_line({{"commands", statuses}, {"type", "status"}, {"version", kProtocolVersion}});
}

std::string response_line(const BridgeResponse& r) {
  // An absent text is sent as null, so the member is present in the line either way.
  auto text_or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  return encode_bridge_line({{"commandId", r.command_id},
                             {"message", text_or_null(r.message)},
                             {"requestId", r.request_id},
                             {"state", text_or_null(r.state)},
                             {"status", r.status},
                             {"type", "response"},
                             {"version", r.version}});
}

std::string shutdown_line() { return encode_bridge_line({{"type", "shutdown"}, {"version", kProtocolVersion}}); }

}  // namespace qv::stream_deck

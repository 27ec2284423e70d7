/*
 * Drives one connection through its protocol. handle_line checks a line and passes it to hello or
 * command; an accepted command goes on to relay, which registers a reply slot, sends the event to
 * the page and blocks the reader thread until the answer or the time limit. The bool result runs
 * through all of these steps, and false tells the reader to end the connection. Run state is
 * shared through the locked record, while authenticated_ belongs to the reader thread and needs no
 * lock.
 */
#include "stream_deck/client_session.h"

#include "stream_deck/semantic_command_ids.h"
#include "stream_deck/sockets.h"
#include "stream_deck/token.h"

namespace qv::stream_deck {

ClientSession::ClientSession(std::shared_ptr<StreamDeckBridgeState> state, int socket, std::string token,
                             std::uint64_t generation, std::uint64_t connection_id, LineSender out)
    : state_(std::move(state)),
      socket_(socket),
      token_(std::move(token)),
      generation_(generation),
      connection_id_(connection_id),
      out_(std::move(out)) {}

// Returns the value handle_line has to pass on, so a check can refuse and leave in one statement;
// ends = true gives false.
bool ClientSession::refuse(const std::optional<std::string>& echo, std::string_view message, bool ends) const {
  out_.send(refusal_line(echo, message));
  return !ends;
}

bool ClientSession::handle_line(std::string_view line) {
  // Accepts CRLF line ends too; a line holding just "\r" then counts as empty.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return refuse(std::nullopt, refusal::kEmpty, false);
  // Taken from the raw line before the full parse, so that a refusal of a malformed message can
  // still carry its request id.
  const std::optional<std::string> echo = echoed_request_id(line);
  const std::optional<ClientMessage> msg = parse_client_message(line);
  if (!msg) return refuse(echo, refusal::kMalformed, false);
  if (msg->version != kProtocolVersion) return refuse(echo, refusal::kVersion, false);
  if (!valid_request_id(msg->request_id)) return refuse(echo, refusal::kRequestId, false);
  if (msg->type == "hello") return hello(*msg, echo);
  if (msg->type == "command") return command(*msg, echo);
  return refuse(echo, refusal::kUnknownType, false);
}

bool ClientSession::hello(const ClientMessage& msg, const std::optional<std::string>& echo) {
  if (!msg.token) return refuse(echo, refusal::kAuthRequired, false);
  // A wrong token ends the connection, whereas a missing token or missing client details leave it
  // open for another hello within the time limit.
  if (!bridge_token_matches(token_, *msg.token)) return refuse(echo, refusal::kAuthFailed, true);
  if (!msg.client) return refuse(echo, refusal::kClientRequired, false);
  const ClientInfo& client = *msg.client;
  // The limits count bytes, not characters: a name of 41 two-byte UTF-8 letters has 82 bytes and
  // is refused.
  if (client.name.empty() || client.name.size() > 80 || client.version.empty() || client.version.size() > 40)
    return refuse(echo, refusal::kClientInvalid, false);

  Json statuses;
  {
    // The run is checked under the same lock that registers the writer, so a connection of a
    // stopped run cannot enter the record of the next one.
    auto record = state_->lock();
    if (!record || !(*record)->active || (*record)->generation != generation_)
      return refuse(echo, refusal::kGenerationGone, true);
    BridgeRecord& r = **record;
    if (r.authenticated_writers.size() >= kMaxAuthenticated) return refuse(echo, refusal::kTooManyClients, true);
    // The record has room for one client's details, so with several clients connected the latest
    // hello is the one shown.
    r.client_name = client.name;
    r.client_version = client.version;
    r.device_name = client.device_name;
    r.authenticated_writers.insert_or_assign(connection_id_, out_);
    statuses = r.latest_statuses;
  }
  // Zero lifts the hello time limit that read_lines put on the socket. If it stayed, the next
  // quiet spell would end the connection, because read_lines returns when a read times out. On
  // failure the writer registered above is removed by bridge_client_gone.
  if (set_read_timeout(socket_, std::chrono::microseconds(0)) != 0)
    return refuse(echo, refusal::kConfigureFailed, true);
  out_.send(hello_reply_line(msg.request_id));
  out_.send(status_line(statuses));
  authenticated_ = true;
  emit_bridge_status(*state_);
  return true;
}

bool ClientSession::command(const ClientMessage& msg, const std::optional<std::string>& echo) {
  if (!authenticated_) return refuse(echo, refusal::kHelloRequired, true);
  if (!msg.command_id) return refuse(echo, refusal::kCommandRequired, false);
  if (!is_semantic_command_id(*msg.command_id)) return refuse(echo, refusal::kUnknownCommand, false);
  return relay(msg);
}

bool ClientSession::relay(const ClientMessage& msg) {
  const std::string& id = msg.request_id;
  // The slot joins two threads: the receiver stays here with the reader, and a sender goes into
  // the record, where the respond command finds it by request id.
  auto slot = std::make_shared<ReplySlotState>();
  ReplyReceiver receiver(slot);
  {
    auto record = state_->lock();
    if (!record) return refuse(id, refusal::kSurfaceUnavailable, false);
    BridgeRecord& r = **record;
    if (!r.active || r.generation != generation_) return refuse(id, refusal::kGenerationGone, true);
    // Pending ids are shared by all clients of the bridge, so an id still in use by one client is
    // refused as busy for another as well.
    if (r.pending_requests.size() >= kMaxPendingRequests || r.pending_requests.contains(id))
      return refuse(id, refusal::kBusy, false);
    r.pending_requests.emplace(id, ReplySender(slot));
    // Announced while the lock is held, so that the page's answer cannot
    // look for the request before it is registered.
    const Json request{{"version", msg.version}, {"requestId", id}, {"commandId", *msg.command_id}};
    if (!emit_locked(r, kCommandEvent, request)) {
      // With no page to answer, the entry would hold one of the 32 places for nothing, so it goes
      // at once.
      r.pending_requests.erase(id);
      return refuse(id, refusal::kSurfaceUnavailable, false);
    }
  }
  // The lock is released by now, so the page's answer can get in. This connection's further lines
  // stay unread during the wait, which means it has one command in progress at a time.
  std::optional<BridgeResponse> answer = receiver.wait(kAnswerWait);
  if (answer)
    out_.send(response_line(*answer));
  else
    out_.send(refusal_line(id, refusal::kTimedOut));
  // The entry is removed after an answer as well as after a timeout, since respond leaves it in
  // place.
  if (auto record = state_->lock()) {
    // Only this request's own entry: after a stop, another run may have
    // taken the same request id.
    auto& pending = (*record)->pending_requests;
    if (auto it = pending.find(id); it != pending.end() && it->second.feeds(receiver)) pending.erase(it);
  }
  return true;
}

}  // namespace qv::stream_deck

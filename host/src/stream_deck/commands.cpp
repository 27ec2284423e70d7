/*
 * Gives the page its commands for the bridge: switching it, reading its status, answering relayed
 * commands and publishing command statuses. The handlers fetch the shared state from the host
 * context, so register_stream_deck_state has to run before any of them is called. An answer
 * travels from respond through a reply sender to the client reader waiting in relay, and published
 * statuses go to the queues of the authenticated connections and are kept for later hellos.
 */
#include "stream_deck/commands.h"

#include <vector>

#include "stream_deck/bridge.h"
#include "stream_deck/bridge_state.h"
#include "stream_deck/semantic_command_ids.h"
#include "stream_deck/wire.h"

namespace qv {

namespace {

using stream_deck::StreamDeckBridgeState;

// Keeps bridge threads that outlive the host from reaching its event sink:
// registered beside the state, it goes away with the context.
class EventSinkGuard {
 public:
  explicit EventSinkGuard(std::shared_ptr<StreamDeckBridgeState> state) : state_(std::move(state)) {}
  // A copy would detach the sink as soon as it was destroyed, while the host is still running.
  EventSinkGuard(const EventSinkGuard&) = delete;
  EventSinkGuard& operator=(const EventSinkGuard&) = delete;
  ~EventSinkGuard() { state_->detach_events(); }

 private:
  // The guard's own reference keeps the state alive for its destructor, whichever of the two the
  // context drops first.
  std::shared_ptr<StreamDeckBridgeState> state_;
};

std::shared_ptr<StreamDeckBridgeState> bridge(HostContext& context) {
  return context.state.get<StreamDeckBridgeState>();
}

Result<Reply> status_reply(StreamDeckBridgeState& state) {
  auto status = stream_deck::bridge_status_locked(state);
  if (!status) return status.failure();
  return Reply{stream_deck::bridge_status_json(*status)};
}

Result<Reply> set_enabled(const Args& a, HostContext& context) {
  auto enabled = a.boolean("enabled");
  if (!enabled) return enabled.failure();
  auto state = bridge(context);
  // Switching off needs no check for a running bridge. The result of the stop is ignored because
  // the reply carries the status anyway.
  if (!*enabled) {
    stream_deck::stop_stream_deck_bridge(state);
    return status_reply(*state);
  }
  // An already active bridge is left untouched, with its port, token and clients, and just reports
  // its status. A poisoned record reads as inactive here, but the call still fails, at the latest
  // in status_reply.
  bool active = false;
  if (auto record = state->lock()) active = (*record)->active;
  if (!active)
    if (Status started = stream_deck::start_stream_deck_bridge(state); !started) return started.failure();
  return status_reply(*state);
}

// The stop comes first because a start requires an inactive bridge. Called while the bridge is
// off, this switches it on.
Result<Reply> reconnect(const Args&, HostContext& context) {
  auto state = bridge(context);
  stream_deck::stop_stream_deck_bridge(state);
  if (Status started = stream_deck::start_stream_deck_bridge(state); !started) return started.failure();
  return status_reply(*state);
}

Result<Reply> respond(const Args& a, HostContext& context) {
  auto value = a.value("response");
  if (!value) return value.failure();
  auto response = stream_deck::read_bridge_response(**value);
  if (!response) return a.invalid("response", response.error());
  // The reader checked types only; the version must also equal the protocol version and the id
  // must have the accepted form before it is used for the lookup.
  if (response->version != stream_deck::kProtocolVersion || !stream_deck::valid_request_id(response->request_id))
    return fail("invalid bridge response");
  std::optional<stream_deck::ReplySender> sender;
  {
    auto record = bridge(context)->lock();
    if (!record) return fail(stream_deck::kPoisoned);
    auto& pending = (*record)->pending_requests;
    auto it = pending.find(response->request_id);
    if (it == pending.end()) return fail("request is no longer pending");
    // Takes a copy and leaves the entry for relay to remove. Until then a second answer to the
    // same id fails as already supplied, and afterwards as no longer pending.
    sender.emplace(it->second);
  }
  // The answer goes in after the lock is released and never waits.
  if (!sender->try_send(std::move(*response))) return fail("response already supplied");
  return Reply::null();
}

Result<Reply> publish_status(const Args& a, HostContext& context) {
  auto value = a.value("statuses");
  if (!value) return value.failure();
  const Json& statuses = **value;
  if (!statuses.is_object()) return a.wrong_type("statuses", statuses, "a map");
  // More members than there are known ids cannot all be valid, so an oversized object is refused
  // before its keys are looked at.
  if (statuses.size() > stream_deck::semantic_command_ids().size()) return fail("too many command statuses");
  // Keys are checked, the status values are passed on as they are. One unknown key refuses the
  // whole call before anything is stored or sent.
  for (const auto& [id, status] : statuses.items())
    if (!stream_deck::is_semantic_command_id(id)) return fail("unknown command status");
  // Built once, before the lock is taken, and reused for each client.
  const std::string line = stream_deck::status_line(statuses);
  // Collects copies of the senders so that the lock is free again while lines are queued. The
  // stored statuses are replaced and not merged: publishing a single id drops the others for
  // clients that say hello later.
  std::vector<stream_deck::LineSender> writers;
  {
    auto record = bridge(context)->lock();
    if (!record) return fail(stream_deck::kPoisoned);
    (*record)->latest_statuses = statuses;
    for (const auto& [id, writer] : (*record)->authenticated_writers) writers.push_back(writer);
  }
  // A queue whose connection overflowed or ended is skipped silently.
  for (const auto& writer : writers) writer.send(line);
  return Reply::null();
}

}  // namespace

void register_stream_deck_state(HostContext& context) {
  auto state = std::make_shared<StreamDeckBridgeState>(context.events);
  context.state.put(state);
  context.state.put(std::make_shared<EventSinkGuard>(state));
}

void register_stream_deck_commands(CommandTable& table) {
  table.add({"stream_deck_bridge_set_enabled", CommandKind::Sync, set_enabled});
  table.add({"stream_deck_bridge_status", CommandKind::Sync,
             [](const Args&, HostContext& context) { return status_reply(*bridge(context)); }});
  table.add({"stream_deck_bridge_respond", CommandKind::Sync, respond});
  table.add({"stream_deck_bridge_publish_status", CommandKind::Sync, publish_status});
  table.add({"stream_deck_bridge_reconnect", CommandKind::Sync, reconnect});
}

}  // namespace qv

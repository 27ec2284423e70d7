#pragma once
// The Stream Deck bridge's managed state and its five synchronous host
// commands: stream_deck_bridge_set_enabled, _status, _respond,
// _publish_status and _reconnect. They run on the event-loop thread and only
// take the bridge's lock briefly; none waits for a client thread.

#include "lib/command.h"

namespace qv {

// Registers StreamDeckBridgeState (inactive) with the context's event sink.
void register_stream_deck_state(HostContext& context);

void register_stream_deck_commands(CommandTable& table);

}  // namespace qv

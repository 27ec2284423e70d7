#pragma once
// Starting and stopping one run of the Stream Deck bridge. A start binds a
// fresh listener on 127.0.0.1 (port chosen by the system), draws a fresh
// pairing token, publishes both in the discovery file and hands the listener
// to the run's accept thread. A stop retires everything of the run: every
// thread carries the run's generation and ends once the record holds another
// one; a stop never waits for a thread.

#include <memory>

#include "lib/result.h"
#include "stream_deck/bridge_state.h"

namespace qv::stream_deck {

// Callers make sure the bridge is not active. On failure the record keeps its
// previous values (the bridge stays off) and no status event is sent; a
// listener opened so far is closed.
Status start_stream_deck_bridge(const std::shared_ptr<StreamDeckBridgeState>& state);

// Never fails; returns whether the final status event reached a page.
bool stop_stream_deck_bridge(const std::shared_ptr<StreamDeckBridgeState>& state);

}  // namespace qv::stream_deck

#pragma once
// The threads of one bridge run: the accept loop (one per run; it owns the
// listener), and per connection a reader thread "stream-deck-client" (named
// "stream-deck-cli" on Linux, whose thread names hold 15 bytes) and a writer
// thread. They share the record behind its lock, talk through the line
// queue and are never joined; each checks its run's generation and ends
// once the run is over.

#include <cstdint>
#include <memory>
#include <string>

#include "media/unique_fd.h"
#include "stream_deck/bridge_state.h"
#include "stream_deck/line_queue.h"

namespace qv::stream_deck {

inline constexpr const char* kReaderThreadName = "stream-deck-cli";

void bridge_accept_loop(UniqueFd listener, std::uint64_t generation, std::string token,
                        std::shared_ptr<StreamDeckBridgeState> state);

void bridge_client_reader(std::shared_ptr<StreamDeckBridgeState> state, UniqueFd socket, std::string token,
                          std::uint64_t generation, std::uint64_t connection_id);

// Sends the queue's lines in order until no holder is left or a send fails,
// then shuts the socket down and closes its handle (after its last line,
// with a short lingering close so the peer can read it).
void bridge_client_writer(std::shared_ptr<LineQueue> queue, UniqueFd socket);

// The clean-up of an ended connection.
void bridge_client_gone(StreamDeckBridgeState& state, std::uint64_t connection_id);

}  // namespace qv::stream_deck

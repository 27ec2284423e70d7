/*
 * Starts and stops runs of the bridge, whose shared record is changed only while its lock is held.
 * A start opens the listener, writes the discovery file, marks the record active and then launches
 * the accept thread. A stop empties the record under the lock and does the sending, closing and
 * file removal afterwards. Each start and each stop raises the generation number, which tells one
 * run from another.
 */
#include "stream_deck/bridge.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "stream_deck/connections.h"
#include "stream_deck/discovery.h"
#include "stream_deck/sockets.h"
#include "stream_deck/threads.h"
#include "stream_deck/token.h"
#include "stream_deck/wire.h"

namespace qv::stream_deck {

namespace {

// What a stop takes out of the record, to be handled after the lock is
// released.
struct RetiredRun {
  std::optional<std::uint16_t> port;
  std::optional<std::filesystem::path> discovery_path;
  std::vector<LineSender> writers;
  std::vector<UniqueFd> sockets;
};

// The caller must hold the record's lock, since each step here changes shared state.
RetiredRun retire_run(BridgeRecord& r) {
  RetiredRun out;
  r.active = false;
  ++r.generation;
  // exchange leaves the member empty; a moved-from optional would still count as holding a value.
  out.port = std::exchange(r.port, std::nullopt);
  out.discovery_path = std::exchange(r.discovery_path, std::nullopt);
  for (auto& [id, writer] : r.authenticated_writers) out.writers.push_back(std::move(writer));
  r.authenticated_writers.clear();
  for (auto& [id, socket] : r.connection_sockets) out.sockets.push_back(std::move(socket));
  r.connection_sockets.clear();
  r.connections.clear();
  // Dropping a reply slot's sender wakes the reader that waits on it.
  r.pending_requests.clear();
  r.client_name.reset();
  r.client_version.reset();
  r.device_name.reset();
  return out;
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace

Status start_stream_deck_bridge(const std::shared_ptr<StreamDeckBridgeState>& state) {
  auto listener = listen_on_loopback();
  if (!listener) return listener.failure();
  auto port = bound_port(listener->get());
  if (!port) return port.failure();
  std::string token = draw_bridge_token();
  auto discovery = write_discovery_file(*port, token);
  if (!discovery) return discovery.failure();

  std::uint64_t generation = 0;
  std::optional<std::string> previous_error;
  {
    auto record = state->lock();
    if (!record) return fail(kPoisoned);
    BridgeRecord& r = **record;
    r.active = true;
    generation = ++r.generation;
    r.port = *port;
    r.discovery_path = *discovery;
    // Kept aside so that a failed thread start can put the earlier error back.
    previous_error = std::exchange(r.last_error, std::nullopt);
  }

  // The thread takes over the listener, and its copy of the shared pointer keeps the state alive
  // for as long as the loop runs.
  auto started = start_detached([listener = std::move(*listener), generation, token, state]() mutable {
    bridge_accept_loop(std::move(listener), generation, std::move(token), state);
  });
  if (!started) {
    // Without its accept thread the run must not stay marked active: take
    // the run back as if it never started.
    if (auto record = state->lock()) {
      BridgeRecord& r = **record;
      // The lock was released in between, so another start or stop may have raised the generation;
      // the record is then no longer this run's to undo.
      if (r.generation == generation) {
        retire_run(r);
        r.last_error = previous_error;
      }
    }
    remove_quietly(*discovery);
    return with_step("bridge accept thread", started.error());
  }
  emit_bridge_status(*state);
  return {};
}

bool stop_stream_deck_bridge(const std::shared_ptr<StreamDeckBridgeState>& state) {
  RetiredRun run;
  // If the lock cannot be had, run stays empty and the steps below find nothing to do.
  if (auto record = state->lock()) run = retire_run(**record);

  // The shutdown line goes out before the sockets are closed, as it could not be delivered
  // afterwards.
  for (const LineSender& writer : run.writers) writer.send(shutdown_line());
  run.writers.clear();
  for (UniqueFd& socket : run.sockets) shutdown_and_close(socket);
  if (run.port) touch_loopback_port(*run.port);
  if (run.discovery_path) remove_quietly(*run.discovery_path);
  return emit_bridge_status(*state);
}

}  // namespace qv::stream_deck

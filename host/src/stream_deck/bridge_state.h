#pragma once
// The Stream Deck bridge's one shared record and its one lock, created once
// at start-up (inactive) and kept as managed state. The host commands, the
// accept thread, every client reader and the status event take the lock;
// nobody holds it while waiting for the network or for the page. An earlier
// holder that failed while holding it leaves the record "poisoned": every
// later operation then fails with "bridge state poisoned".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "lib/events.h"
#include "lib/json.h"
#include "lib/result.h"
#include "media/unique_fd.h"
#include "stream_deck/line_queue.h"
#include "stream_deck/reply_slot.h"

namespace qv::stream_deck {

inline constexpr const char* kPoisoned = "bridge state poisoned";
inline constexpr const char* kStatusEvent = "quorvale://stream-deck-status";
inline constexpr const char* kCommandEvent = "quorvale://stream-deck-command";

inline constexpr std::size_t kMaxConnections = 8;
inline constexpr std::size_t kMaxAuthenticated = 4;
inline constexpr std::size_t kMaxPendingRequests = 32;

struct BridgeRecord {
  std::optional<std::filesystem::path> discovery_path;
  std::optional<std::string> client_name;
  std::optional<std::string> client_version;
  std::optional<std::string> device_name;
  std::optional<std::string> last_error;
  std::set<std::uint64_t> connections;
  std::map<std::uint64_t, UniqueFd> connection_sockets;
  std::map<std::uint64_t, LineSender> authenticated_writers;
  std::map<std::string, ReplySender> pending_requests;
  Json latest_statuses = Json::object();
  std::uint64_t generation = 0;
  std::optional<std::uint16_t> port;
  bool active = false;
  // Where events go; cleared when the host that owns the sink goes away, so
  // a thread of a run that outlives it never reaches a destroyed sink.
  EventSink* events = nullptr;
};

struct BridgeStatus {
  bool enabled = false;
  bool connected = false;
  std::optional<std::string> client_name;
  std::optional<std::string> client_version;
  std::optional<std::string> device_name;
  std::optional<std::string> last_error;
};

// {enabled, connected, protocolVersion, clientName, clientVersion,
// deviceName, lastError}, as a reply text in that member order.
std::string bridge_status_json(const BridgeStatus& status);
// The same as an event payload.
Json bridge_status_payload(const BridgeStatus& status);

class StreamDeckBridgeState;

// The record while the lock is held. Leaving the scope through an exception
// poisons the record.
class LockedRecord {
 public:
  LockedRecord(StreamDeckBridgeState& state, std::unique_lock<std::mutex> lock);
  LockedRecord(LockedRecord&&) = default;
  ~LockedRecord();
  BridgeRecord& operator*() const;
  BridgeRecord* operator->() const { return &**this; }
  void unlock() { lock_.unlock(); }

 private:
  StreamDeckBridgeState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

class StreamDeckBridgeState {
 public:
  explicit StreamDeckBridgeState(EventSink* events) { record_.events = events; }

  // The record under the lock, or nothing when it is poisoned.
  std::optional<LockedRecord> lock();

  // Connection ids 1, 2, 3, ... for the life of the process.
  std::uint64_t next_connection_id() { return ++next_connection_id_; }

  // Stops events from reaching the sink (the sink is about to go away).
  void detach_events();

 private:
  friend class LockedRecord;
  std::mutex mu_;
  bool poisoned_ = false;
  BridgeRecord record_;
  std::atomic<std::uint64_t> next_connection_id_{0};
};

// The status of the record.
BridgeStatus bridge_status_of(const BridgeRecord& record);

// The status snapshot, or "bridge state poisoned".
Result<BridgeStatus> bridge_status_locked(StreamDeckBridgeState& state);

// Sends quorvale://stream-deck-status with the current status; false when the
// lock is poisoned or no page received it. The sink only posts the event, so
// it is sent while the lock is held: this also keeps the sink alive while it
// is used.
bool emit_bridge_status(StreamDeckBridgeState& state);

// Sends an event through the record's sink; the caller holds the lock.
bool emit_locked(const BridgeRecord& record, const std::string& name, const Json& payload);

}  // namespace qv::stream_deck

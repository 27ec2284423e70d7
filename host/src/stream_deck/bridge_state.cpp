/*
 * Guards the shared bridge record and turns it into status replies and events. lock() hands out
 * the record together with the held mutex, and readers copy what they need into a BridgeStatus.
 * The mutex is not recursive, so bridge_status_locked and emit_bridge_status, which lock for
 * themselves, must not be called while the same thread holds a LockedRecord.
 */
#include "stream_deck/bridge_state.h"

#include <exception>

#include "stream_deck/wire.h"

namespace qv::stream_deck {

LockedRecord::LockedRecord(StreamDeckBridgeState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

LockedRecord::~LockedRecord() {
  // Comparing with the count at entry keeps a record locked by clean-up code during unwinding (1
  // at entry, 1 at exit) from being poisoned, while an exception thrown under the lock (0, then 1)
  // does poison it. The mutex is still held here, and a moved-from object owns no lock and does
  // nothing.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) state_->poisoned_ = true;
}

BridgeRecord& LockedRecord::operator*() const { return state_->record_; }

std::optional<LockedRecord> StreamDeckBridgeState::lock() {
  std::unique_lock lock(mu_);
  if (poisoned_) return std::nullopt;
  return LockedRecord(*this, std::move(lock));
}

void StreamDeckBridgeState::detach_events() {
  // Takes the mutex directly instead of through lock(), so the sink is cleared even when the
  // record is poisoned.
  std::lock_guard lock(mu_);
  record_.events = nullptr;
}

BridgeStatus bridge_status_of(const BridgeRecord& r) {
  return BridgeStatus{r.active, !r.authenticated_writers.empty(), r.client_name, r.client_version, r.device_name,
                      r.last_error};
}

namespace {

template <class J>
J status_object(const BridgeStatus& s) {
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? J(*t) : J(nullptr); };
  J out = J::object();
  out["enabled"] = s.enabled;
  out["connected"] = s.connected;
  out["protocolVersion"] = kProtocolVersion;
  out["clientName"] = text_or_null(s.client_name);
  out["clientVersion"] = text_or_null(s.client_version);
  out["deviceName"] = text_or_null(s.device_name);
  out["lastError"] = text_or_null(s.last_error);
  return out;
}

}  // namespace

std::string bridge_status_json(const BridgeStatus& status) {
  // Invalid UTF-8 in a text is replaced in the output; the default mode of dump would throw.
  return status_object<nlohmann::ordered_json>(status).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json bridge_status_payload(const BridgeStatus& status) { return status_object<Json>(status); }

Result<BridgeStatus> bridge_status_locked(StreamDeckBridgeState& state) {
  auto record = state.lock();
  if (!record) return fail(kPoisoned);
  return bridge_status_of(**record);
}

bool emit_locked(const BridgeRecord& record, const std::string& name, const Json& payload) {
  return record.events != nullptr && record.events->emit(name, payload);
}

bool emit_bridge_status(StreamDeckBridgeState& state) {
  auto record = state.lock();
  if (!record) return false;
  return emit_locked(**record, kStatusEvent, bridge_status_payload(bridge_status_of(**record)));
}

}  // namespace qv::stream_deck

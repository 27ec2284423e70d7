/*
 * Passes one value between threads through a shared slot whose mutex guards the value, the sender
 * count and the receiving flag. An answer or the end of the last sender wakes the waiter.
 */
#include "stream_deck/reply_slot.h"

namespace qv::stream_deck {

ReplySender::ReplySender(std::shared_ptr<ReplySlotState> slot) : slot_(std::move(slot)) {
  std::lock_guard lock(slot_->mu);
  ++slot_->senders;
}

// Delegating counts the copy under the lock. The declared copy constructor suppresses a move, so
// slot_ is never emptied before the destructor.
ReplySender::ReplySender(const ReplySender& other) : ReplySender(other.slot_) {}

ReplySender::~ReplySender() {
  std::lock_guard lock(slot_->mu);
  if (--slot_->senders == 0) slot_->cv.notify_all();
}

bool ReplySender::try_send(BridgeResponse response) const {
  std::lock_guard lock(slot_->mu);
  if (slot_->value || !slot_->receiving) return false;
  slot_->value = std::move(response);
  slot_->cv.notify_all();
  return true;
}

bool ReplySender::feeds(const ReplyReceiver& receiver) const { return slot_ == receiver.slot_; }

std::optional<BridgeResponse> ReplyReceiver::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(slot_->mu);
  slot_->cv.wait_for(lock, limit, [&] { return slot_->value.has_value() || slot_->senders == 0; });
  // Cleared under the lock that takes the value, so an answer racing with the time-out is either
  // returned here or refused to its sender.
  slot_->receiving = false;
  std::optional<BridgeResponse> out = std::move(slot_->value);
  slot_->value.reset();
  return out;
}

void ReplyReceiver::close() {
  std::lock_guard lock(slot_->mu);
  slot_->receiving = false;
}

}  // namespace qv::stream_deck

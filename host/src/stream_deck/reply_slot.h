#pragma once
// A channel with room for exactly one BridgeResponse: its sending end sits in
// the bridge record under the request's id, its receiving end stays with the
// client reader that waits for the page's answer. Sending never waits.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "stream_deck/bridge_response.h"

namespace qv::stream_deck {

struct ReplySlotState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<BridgeResponse> value;
  int senders = 0;
  bool receiving = true;
};

class ReplyReceiver;

// The sending end; copies count as senders too. When the last sender goes
// away, the waiting receiver wakes up with nothing.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlotState> slot);
  ReplySender(const ReplySender& other);
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender();

  // False when the slot already holds an answer or its receiver is gone
  // (it took an answer or gave up waiting).
  bool try_send(BridgeResponse response) const;

  // Whether this sender feeds that receiver.
  bool feeds(const ReplyReceiver& receiver) const;

 private:
  std::shared_ptr<ReplySlotState> slot_;
};

class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplySlotState> slot) : slot_(std::move(slot)) {}
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;
  ~ReplyReceiver() { close(); }

  // The answer, or nothing after `limit` or once no sender is left. Either
  // way the receiving side is closed afterwards: a later answer is refused.
  std::optional<BridgeResponse> wait(std::chrono::milliseconds limit);

 private:
  friend class ReplySender;
  void close();
  std::shared_ptr<ReplySlotState> slot_;
};

}  // namespace qv::stream_deck

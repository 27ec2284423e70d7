#pragma once
// What each received line of one bridge connection causes: the checks in
// their fixed order, the hello that authenticates the connection with the
// run's pairing token, and the relay of a command to the page with the wait
// for its answer. Every refusal is queued on the connection before it ends.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "stream_deck/bridge_state.h"
#include "stream_deck/line_queue.h"
#include "stream_deck/wire.h"

namespace qv::stream_deck {

inline constexpr std::chrono::seconds kAnswerWait{10};

class ClientSession {
 public:
  ClientSession(std::shared_ptr<StreamDeckBridgeState> state, int socket, std::string token,
                std::uint64_t generation, std::uint64_t connection_id, LineSender out);

  // Handles one line (without its line feed). False once the connection
  // must end.
  bool handle_line(std::string_view line);

  bool authenticated() const { return authenticated_; }

  // Queues a refusal that concerns the connection (request id "invalid").
  void refuse_connection(std::string_view message) const { out_.send(refusal_line(std::nullopt, message)); }

 private:
  bool refuse(const std::optional<std::string>& echo, std::string_view message, bool ends) const;
  bool hello(const ClientMessage& msg, const std::optional<std::string>& echo);
  bool command(const ClientMessage& msg, const std::optional<std::string>& echo);
  bool relay(const ClientMessage& msg);

  std::shared_ptr<StreamDeckBridgeState> state_;
  int socket_;
  std::string token_;
  std::uint64_t generation_;
  std::uint64_t connection_id_;
  LineSender out_;
  bool authenticated_ = false;
};

}  // namespace qv::stream_deck

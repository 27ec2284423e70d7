// The Stream Deck bridge's line parser on an arbitrary line: the strict
// client message, the lenient request-id echo, and the id check.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stream_deck/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto message = qv::stream_deck::parse_client_message(line)) (void)qv::stream_deck::valid_request_id(message->request_id);
  if (auto id = qv::stream_deck::echoed_request_id(line)) (void)qv::stream_deck::refusal_line(*id, "invalid");
  return 0;
}

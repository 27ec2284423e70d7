#pragma once
// The pairing token of one bridge run: 32 random bytes as base64url without
// padding (43 characters). It lives only in the discovery file and in the
// run's threads; it is never logged, shown or put into an event or reply.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::stream_deck {

inline constexpr std::size_t kTokenBytes = 32;

std::string encode_bridge_token(const std::array<std::uint8_t, kTokenBytes>& bytes);

// A fresh token from libsodium's generator (seeded by the operating system).
std::string draw_bridge_token();

// Same length and same bytes, compared in constant time for equal lengths.
bool bridge_token_matches(std::string_view expected, std::string_view given);

}  // namespace qv::stream_deck

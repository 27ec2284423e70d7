/*
 * Draws random bytes, encodes them as URL-safe text and compares such texts, leaving the
 * cryptographic work to libsodium.
 */
#include "stream_deck/token.h"

#include <sodium.h>

namespace qv::stream_deck {

std::string encode_bridge_token(const std::array<std::uint8_t, kTokenBytes>& bytes) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length macro counts the terminating zero: 32 bytes need 43 characters plus one, so 44 here
  // and 43 after the resize.
  std::string out(sodium_base64_ENCODED_LEN(kTokenBytes, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string draw_bridge_token() {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string token = encode_bridge_token(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return token;
}

bool bridge_token_matches(std::string_view expected, std::string_view given) {
  // sodium_memcmp reads the same count from both sides, so unequal lengths must be turned away
  // first.
  if (expected.size() != given.size()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace qv::stream_deck

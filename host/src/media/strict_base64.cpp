#include "media/strict_base64.h"

#include <sodium.h>

#include <cstddef>

namespace qv {

namespace {

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string symbol_at(std::string_view what, std::string_view text, std::size_t i) {
  return std::string(what) + " " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
         std::to_string(i) + ".";
}

// Why the decoder refused `text`: the first fault from left to right.
std::string refusal_cause(std::string_view text) {
  std::size_t data = text.find('=');
  if (data == std::string_view::npos) data = text.size();
  for (std::size_t i = 0; i < data; ++i)
    if (sextet(static_cast<unsigned char>(text[i])) < 0) return symbol_at("Invalid symbol", text, i);
  for (std::size_t i = data; i < text.size(); ++i)
    if (text[i] != '=') return symbol_at("Invalid symbol", text, i);
  if (data % 4 == 1) return "Invalid input length";
  std::size_t padding = text.size() - data;
  if (padding != (4 - data % 4) % 4) return "Invalid padding";
  if (data % 4 != 0) {
    int bits = sextet(static_cast<unsigned char>(text[data - 1]));
    int unused = data % 4 == 2 ? 0x0F : 0x03;
    if ((bits & unused) != 0) return symbol_at("Invalid last symbol", text, data - 1);
  }
  return "Invalid input";
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // No characters ignored and no end pointer: the whole text must decode,
  // padding included, and bits after the last whole byte must be zero.
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                             nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0) return fail(refusal_cause(text));
  out.resize(length);
  return out;
}

}  // namespace qv

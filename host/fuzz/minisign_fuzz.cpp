// The minisign public key and signature parsers on arbitrary text, in each
// of the forms they accept (bare lines, whole files, base64 of a file).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qv::updater::parse_minisign_key(text);
  if (auto sig = qv::updater::parse_minisign_signature(text)) (void)sig->trusted_comment.size();
  return 0;
}

// The Anki package's media map on arbitrary bytes: the Zstandard frame and
// the protocol-buffers scanner behind it, and the legacy JSON object.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capture/apkg_media_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = qv::capture::parse_apkg_media_map(std::string_view(reinterpret_cast<const char*>(data), size));
  if (map) {
    std::size_t total = 0;
    for (const auto& [member, file] : *map) total += member.size() + file.size();
    (void)total;
  }
  return 0;
}

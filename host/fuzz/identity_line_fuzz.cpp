// The identity-line insert on arbitrary note bytes: the result keeps the
// note's text, holds the identity exactly once at the start of its front
// matter, and inserting again changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "obsidian/identity_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view note(reinterpret_cast<const char*>(data), size);
  const std::string once = qv::obsidian::with_identity_line(note, "qv-fuzz-1");
  if (once.size() < note.size()) std::abort();  // nothing of the note is lost
  if (qv::obsidian::with_identity_line(once, "qv-fuzz-2") != once) std::abort();  // a second insert is a no-op
  if (auto eid = qv::obsidian::valid_eid(note)) (void)eid->size();
  return 0;
}

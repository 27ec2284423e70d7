// The zip reader on arbitrary archive bytes: the central directory, the local
// headers and every decoder (stored, deflate, Deflate64, bzip2, LZMA, XZ,
// Zstandard), each member unpacked under tight caps into a counting sink.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "archive/unpack_caps.h"
#include "archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::UniqueFd fd(::memfd_create("zip", MFD_CLOEXEC));
  if (!fd.valid()) return 0;
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(fd.get(), data + done, size - done);
    if (n <= 0) return 0;
    done += static_cast<std::size_t>(n);
  }
  auto zip = qv::archive::ZipReader::read(std::move(fd));
  if (!zip) return 0;
  qv::archive::UnpackCaps caps;
  caps.member = 16u << 20;
  caps.total = 64u << 20;
  caps.ratio_floor = 1u << 16;
  qv::archive::UnpackBudget budget(caps, 1ull << 40);
  if (!budget.check_members(zip->entries().size())) return 0;
  for (const auto& entry : zip->entries()) {
    if (entry.is_directory()) continue;
    (void)budget.extract(*zip, entry, "zip entry: " + entry.name,
                         [](const char*, std::size_t) -> qv::Status { return {}; });
  }
  return 0;
}

/*
 * Holds an unpacking to its caps by wrapping the sink that receives the decoded bytes. for_folder
 * turns the disk's free space into a total limit, and extract runs the zip reader through a
 * metered sink. Each chunk is checked against the member, ratio and total limits before it is
 * passed on. The total is shared by all sinks of one budget, while each metered sink starts its
 * own member count.
 */
#include "archive/unpack_caps.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "lib/os_error.h"

namespace qv::archive {

std::string size_text(std::uint64_t bytes) {
  // Only whole units are shortened, so 1.5 GiB reads "1536 MiB".
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// With 20 GiB free and 1 GiB in reserve the limit is at most 19 GiB; free space at or below the
// reserve gives 0 rather than wrapping around.
UnpackBudget::UnpackBudget(const UnpackCaps& caps, std::uint64_t free_bytes)
    : caps_(caps),
      total_limit_(std::min(caps.total, free_bytes > caps.disk_reserve ? free_bytes - caps.disk_reserve : 0)) {}

Result<UnpackBudget> UnpackBudget::for_folder(const std::filesystem::path& folder, const UnpackCaps& caps) {
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return fail(os_error_text(errno));
  return UnpackBudget(caps, static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize);
}

Status UnpackBudget::check_members(std::uint64_t count) const {
  if (count > caps_.members) return fail("more than " + std::to_string(caps_.members) + " members");
  return {};
}

ByteSink UnpackBudget::metered(std::string what, std::uint64_t packed, ByteSink sink, bool* refused,
                               const std::uint64_t* packed_read) {
  // Shared, so copies of the returned std::function add to one count. The sink also keeps `this`,
  // so the budget must outlive it.
  auto member = std::make_shared<std::uint64_t>(0);
  return [this, what = std::move(what), packed, sink = std::move(sink), refused, member, packed_read](
             const char* data, std::size_t size) -> Status {
    const auto refuse = [&](const std::string& why) -> Status {
      if (refused) *refused = true;
      return fail(what + ": " + why);
    };
    const std::uint64_t next = *member + size;
    if (next > caps_.member) return refuse("unpacks to more than " + size_text(caps_.member) + " (the cap for one member)");
    // Divided rather than multiplied: the packed size is the archive's word and may be anything.
    const std::uint64_t weighed = packed_read ? std::min(*packed_read, packed) : packed;
    // With a ratio of 1000 and 2000 packed bytes, refusal starts at 2,001,000 bytes, as the
    // division rounds down.
    if (next > caps_.ratio_floor && next / caps_.ratio > std::max<std::uint64_t>(1, weighed))
      return refuse("unpacks to more than " + std::to_string(caps_.ratio) + " times its packed size");
    if (produced_ + size > total_limit_) {
      // A limit below the cap means the disk set it, so the refusal names the reserve.
      if (total_limit_ < caps_.total)
        return refuse("unpacking would leave less than " + size_text(caps_.disk_reserve) + " free on the disk");
      return refuse("the archive unpacks to more than " + size_text(caps_.total) + " in all");
    }
    *member = next;
    produced_ += size;
    return sink(data, size);
  };
}

Status UnpackBudget::extract(const ZipReader& zip, const ZipEntry& entry, std::string what, ByteSink sink,
                             bool* refused) {
  std::uint64_t packed_read = 0;
  return zip.extract(entry, metered(std::move(what), entry.compressed_size, std::move(sink), refused, &packed_read),
                     &packed_read);
}

}  // namespace qv::archive

#pragma once
// Reading of an HTTP Range header against a file of known size, for the
// schemes that serve local files (media elements and the PDF reader seek by
// asking for byte ranges).

#include <cstdint>
#include <string>

namespace qv::platform {

struct RangePlan {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // "bytes first-last/size" for Partial, "bytes */size" for Unsatisfiable.
  std::string content_range() const;
  std::uint64_t size = 0;
};

// A missing, malformed or multi-range header asks for the whole file (a
// server may ignore what it does not serve); a single satisfiable range is
// served partially, cut to at most `max_length` bytes so that an open-ended
// request on a large video never loads the whole file at once.
RangePlan plan_byte_range(const std::string* header, std::uint64_t size, std::uint64_t max_length);

}  // namespace qv::platform

#pragma once
// Downloads one web page and returns its body as UTF-8 text. Only http and https are spoken, on every redirect too, and the
// transfer is bounded in time and size, so that a stalled or hostile server
// can neither hold a worker for long nor fill memory.
//
// Failures: "refusing non-http(s) url: <url>", "client: <cause>" (the HTTP
// client could not be set up), "fetch: HTTP <status> <reason>" for a final
// status of 400 or above, "fetch: <cause>" until the final response's head
// has arrived, "read: <cause>" after it (causes in plain words where there is
// one), and "read: response body exceeds 64 MiB".

#include <chrono>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::reading {

struct FetchTimeouts {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{120'000};
  // A transfer that moves less than one byte a second for this long is abandoned.
  std::chrono::seconds stall{30};
};

Result<std::string> fetch_url(std::string_view url, const FetchTimeouts& timeouts = {});

}  // namespace qv::reading

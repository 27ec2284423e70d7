#pragma once
// The failure texts of fetch_url that a learner reads: an HTTP error status
// with its reason, and the network failures worded as a person would say
// them rather than as the HTTP library reports them.

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace qv::reading {

// "HTTP <status> <reason>": the server's own reason phrase when it sent one,
// else the usual phrase for the status (none for an unknown status).
std::string http_status_text(long status, std::string_view reason);

// Why a transfer to `host` failed, in plain words; `library_text` (curl's own
// message) is the fallback for failures without a plainer wording.
std::string transfer_failure_text(CURLcode rc, bool head_arrived, std::string_view host,
                                  std::string_view library_text);

}  // namespace qv::reading

#pragma once
// The web addresses fetch_url accepts: only http and https, judged on a copy
// with surrounding white space removed and the scheme's letters in any case.

#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::reading {

// Fails with "refusing non-http(s) url: " + `url` as given unless `url`,
// with leading Unicode white space skipped, begins "http://" or "https://"
// in any letter case.
Status check_http_scheme(std::string_view url);

// `url` without the C0 control characters and spaces around it, the form a
// browser's address parser would request.
std::string request_url(std::string_view url);

}  // namespace qv::reading

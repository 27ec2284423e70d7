#pragma once
// A downloaded body turned into UTF-8 text the way a browser decodes it: a
// byte order mark wins, else the charset the response declared, else UTF-8;
// bytes that do not decode become U+FFFD.

#include <string>
#include <string_view>

namespace qv::reading {

// The value of the charset parameter of a Content-Type header value (quotes
// removed), or "" when there is none.
std::string charset_parameter(std::string_view content_type);

// `body` as UTF-8. `charset_label` is read as a browser reads encoding labels;
// an empty or unknown label means UTF-8.
std::string decode_body(std::string body, std::string_view charset_label);

}  // namespace qv::reading

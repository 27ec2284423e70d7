#include "reading/pdffile_scheme.h"

#include <string_view>

namespace qv {

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" + two hex digits becomes that byte; anything else stays as written.
static std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

static SchemeResponse text_response(int status, std::string body) {
  return SchemeResponse{status, {}, std::move(body)};
}

SchemeResponse handle_pdffile_request(const SchemeRequest& request) {
  std::string_view url = request.url;
  auto q = url.find('?');
  if (q == std::string_view::npos) return text_response(400, "missing p");
  std::string_view query = url.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.substr(0, 2) == "p=") return text_response(404, "not found: " + percent_decode(piece.substr(2)));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return text_response(400, "missing p");
}

}  // namespace qv

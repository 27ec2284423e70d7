#pragma once
// Custom URL scheme requests and answers, independent of the web view that
// delivers them (the window, or the test harness's scheme_request command).

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct SchemeRequest {
  std::string url;
  std::map<std::string, std::string> headers;  // names as sent
  std::string method = "GET";
  // Case-insensitive header lookup; nullptr when absent.
  const std::string* header(const std::string& name) const;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

}  // namespace qv

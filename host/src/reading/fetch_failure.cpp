/*
 * Turns an HTTP status or a curl error code into one line of text for fetch_url. The two public
 * functions share no state and word the cause alone; fetch_url puts the step, "fetch" or "read",
 * in front.
 */
#include "reading/fetch_failure.h"

#include <array>
#include <utility>

namespace qv::reading {

namespace {

// The array size must follow the list: a surplus entry does not compile, while a missing one
// leaves a zero status with an empty phrase.
constexpr std::array<std::pair<long, std::string_view>, 24> kReasons{{
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {418, "I'm a teapot"},
    {429, "Too Many Requests"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
}};

std::string server_name(std::string_view host) {
  return host.empty() ? std::string("the server") : std::string(host);
}

}  // namespace

std::string http_status_text(long status, std::string_view reason) {
  std::string text = "HTTP " + std::to_string(status);
  // HTTP/2 sends no phrase, so 404 with "" becomes "HTTP 404 Not Found", while 599, absent from
  // the table, stays "HTTP 599".
  if (reason.empty()) {
    for (const auto& [code, phrase] : kReasons)
      if (code == status) reason = phrase;
  }
  if (!reason.empty()) text += " " + std::string(reason);
  return text;
}

std::string transfer_failure_text(CURLcode rc, bool head_arrived, std::string_view host,
                                  std::string_view library_text) {
  const std::string server = server_name(host);
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "could not find " + server + "; check the address and your internet connection";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "could not find the proxy server; check your proxy settings";
    case CURLE_COULDNT_CONNECT:
      return "could not connect to " + server + "; it may be down or unreachable from here";
    case CURLE_OPERATION_TIMEDOUT:
      // curl reports connect, total and stall time-outs with this one code, so only the head's
      // arrival tells a silent server from one that stopped midway.
      return head_arrived ? server + " stopped sending the page (too slow)"
                          : server + " took too long to answer (too slow)";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "the security certificate of " + server + " is not trusted";
    case CURLE_SSL_CONNECT_ERROR:
      return "could not make a secure connection to " + server;
    case CURLE_TOO_MANY_REDIRECTS:
      return "the page redirects too many times";
    // fetch_url checks the first address's scheme before the transfer, so this code is put down to
    // a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "the page redirects to an address that is not a web page (only http and https are followed)";
    case CURLE_GOT_NOTHING:
      return server + " closed the connection without answering";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    // Here the body ended before its announced length.
    case CURLE_PARTIAL_FILE:
      return "the connection to " + server + " was lost";
    default:
      return std::string(library_text);
  }
}

}  // namespace qv::reading

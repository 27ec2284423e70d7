#include "reading/fetch_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "reading/ascii_text.h"
#include "reading/body_text.h"
#include "reading/fetch_failure.h"
#include "reading/http_url.h"

namespace qv::reading {

namespace {

constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
constexpr long kMaxRedirects = 10;
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36";
// Both the first request and every redirect may use these, nothing else
// (no file:, ftp:, or other schemes a server could point us at).
constexpr char kProtocols[] = "http,https";

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks learn while one transfer runs.
struct Transfer {
  CURL* easy = nullptr;
  long status = 0;
  std::string reason;  // the status line's reason phrase (HTTP/2 sends none)
  bool has_location = false;
  bool head_done = false;  // the head of the response whose body we keep has arrived
  bool too_large = false;
  std::string content_type;
  std::string body;
};

std::string_view trim(std::string_view s) { return trim_bytes(s, " \t\r\n"); }

// One header line of any response on the way: interim (1xx) heads and the
// heads of redirects that will be followed come before the final one.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.head_done) return n;  // trailers after the body change nothing
  std::string_view line = trim(std::string_view(data, n));
  if (line.starts_with("HTTP/")) {
    std::size_t space = line.find(' ');
    t.status =
        space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    t.reason = space == std::string_view::npos || line.size() <= space + 4 ? "" : trim(line.substr(space + 4));
    t.has_location = false;
    t.content_type.clear();
    t.body.clear();
  } else if (line.empty()) {
    const bool interim = t.status >= 100 && t.status < 200;
    const bool followed = t.status >= 300 && t.status < 400 && t.has_location;
    t.head_done = !interim && !followed;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = trim(line.substr(0, colon));
    if (equals_ignoring_ascii_case(name, "content-type")) t.content_type = trim(line.substr(colon + 1));
    if (equals_ignoring_ascii_case(name, "location")) t.has_location = true;
  }
  return n;
}

// Grows the body's buffer by doubling, but never past the cap, so that a body
// near the cap is not held in a buffer twice its size.
void reserve_for(std::string& body, std::size_t needed) {
  if (needed <= body.capacity()) return;
  body.reserve(std::min(std::max(needed, body.capacity() * 2), kMaxBodyBytes));
}

// Body bytes after content decoding (gzip, deflate), so a compressed bomb is
// stopped by what it expands to.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > kMaxBodyBytes - t.body.size()) {
    t.too_large = true;
    return 0;  // fewer bytes than offered: curl aborts the transfer
  }
  if (t.body.empty()) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
      reserve_for(t.body, static_cast<std::size_t>(length));
  }
  reserve_for(t.body, t.body.size() + n);
  t.body.append(data, n);
  return n;
}

class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class V>
  Options& set(CURLoption option, V value) {
    if (rc_ == CURLE_OK) rc_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode result() const { return rc_; }

 private:
  CURL* easy_;
  CURLcode rc_ = CURLE_OK;
};

CURLcode configure(CURL* easy, const std::string& url, const FetchTimeouts& timeouts, Transfer& t, char* error_buffer) {
  return Options(easy)
      .set(CURLOPT_URL, url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, kProtocols)
      .set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols)
      .set(CURLOPT_FOLLOWLOCATION, 1L)
      .set(CURLOPT_MAXREDIRS, kMaxRedirects)
      .set(CURLOPT_USERAGENT, kUserAgent)
      .set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate")
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()))
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()))
      .set(CURLOPT_LOW_SPEED_LIMIT, 1L)
      .set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.stall.count()))
      .set(CURLOPT_NOSIGNAL, 1L)  // time-outs without SIGALRM: we run on worker threads
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_ERRORBUFFER, error_buffer)
      .set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, &t)
      .set(CURLOPT_WRITEFUNCTION, on_body)
      .set(CURLOPT_WRITEDATA, &t)
      .result();
}

std::string cause_of(CURLcode rc, const char* error_buffer) {
  return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
}

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host name of the address the transfer last went to, for the failure
// text; empty when it cannot be read.
std::string host_of(CURL* easy) {
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return {};
  std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
  char* host = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
    return {};
  std::string name(host);
  curl_free(host);
  return name;
}

}  // namespace

Result<std::string> fetch_url(std::string_view url, const FetchTimeouts& timeouts) {
  if (auto scheme = check_http_scheme(url); !scheme) return scheme.failure();
  init_curl_once();
  EasyHandle easy(curl_easy_init());
  if (!easy) return fail("client: could not create an HTTP client");
  Transfer t;
  t.easy = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (CURLcode rc = configure(easy.get(), request_url(url), timeouts, t, error_buffer); rc != CURLE_OK)
    return with_step("client", cause_of(rc, error_buffer));
  CURLcode rc = curl_easy_perform(easy.get());
  if (t.too_large) return fail("read: response body exceeds 64 MiB");
  if (rc != CURLE_OK)
    return with_step(t.head_done ? "read" : "fetch",
                     transfer_failure_text(rc, t.head_done, host_of(easy.get()), cause_of(rc, error_buffer)));
  // An error page is not the page asked for: saving it as an article would
  // report a failure as success.
  if (t.status >= 400) return with_step("fetch", http_status_text(t.status, t.reason));
  return decode_body(std::move(t.body), charset_parameter(t.content_type));
}

}  // namespace qv::reading

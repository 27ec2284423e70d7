/*
 * Settles which feed and key apply, and fetches addresses with libcurl under limits.
 * read_updater_config lays the device's file over the build values, and manifest_address builds
 * the address to fetch from the result. http_get makes a new request for each redirect and runs
 * check_update_address before each one. While a request runs, on_body enforces the size limit and
 * passes the bytes to the caller's sinks, leaving its reason in Transfer when it stops.
 */
#include "platform/updater/update_source.h"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "lib/json.h"

#ifndef QV_UPDATE_ENDPOINT
#define QV_UPDATE_ENDPOINT ""
#endif
#ifndef QV_UPDATE_PUBKEY
#define QV_UPDATE_PUBKEY ""
#endif

namespace qv::updater {

namespace fs = std::filesystem;

namespace {

// The first request is not counted, so http_get makes at most six.
constexpr int kMaxRedirects = 5;

struct UrlCleanup {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyCleanup {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// The global set-up must run only once even when several threads fetch at the same time.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::string> url_part(CURLU* url, CURLUPart part) {
  CurlText out;
  if (curl_url_get(url, part, &out.text, 0) != CURLUE_OK || !out.text) return fail("incomplete address");
  return std::string(out.text);
}

// What on_body needs for one request. The pointers borrow from http_get's arguments and locals,
// which outlive the blocking curl_easy_perform call. Each hop starts a fresh one, so byte counts
// do not carry over a redirect.
struct Transfer {
  const GetLimits* limits = nullptr;
  const BodySink* body = nullptr;
  const HeadSink* head = nullptr;
  CURL* easy = nullptr;
  bool headed = false;
  std::uint64_t received = 0;
  std::string failure;
};

// libcurl takes any return value other than the number of bytes given as an error. Returning 0
// therefore aborts the transfer, and the cause is put in failure first.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return n;  // a redirect's or an error's body is not ours
  if (!t.headed) {
    t.headed = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A declared length over the limit ends the transfer before the sink gets a byte. An unknown
    // length is -1 and passes here.
    if (length > 0 && static_cast<std::uint64_t>(length) > t.limits->max_bytes) {
      t.failure = "response larger than " + std::to_string(t.limits->max_bytes) + " bytes";
      return 0;
    }
    if (t.head && *t.head)
      (*t.head)(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
  // The running sum is checked as well, since the length may not have been declared. A body of
  // exactly max_bytes passes, and the piece that crosses the limit never reaches the sink.
  t.received += n;
  if (t.received > t.limits->max_bytes) {
    t.failure = "response larger than " + std::to_string(t.limits->max_bytes) + " bytes";
    return 0;
  }
  if (auto st = (*t.body)(std::string_view(data, n)); !st) {
    t.failure = st.error();
    return 0;
  }
  return n;
}

Result<std::string> read_config_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot be read");
  std::string text;
  text.reserve(4096);
  // Reading stops one byte past 1 MiB, which is enough to tell a file that is too large from one
  // that just fits.
  char c;
  while (text.size() <= (1u << 20) && in.get(c)) text.push_back(c);
  if (text.size() > (1u << 20)) return fail("larger than 1 MiB");
  return text;
}

}  // namespace

Result<UpdaterConfig> read_updater_config(const fs::path& app_data) {
  UpdaterConfig config{QV_UPDATE_ENDPOINT, QV_UPDATE_PUBKEY};
  const fs::path file = app_data / "updater.json";
  std::error_code ec;
  if (!fs::exists(file, ec)) return config;
  auto text = read_config_text(file);
  if (!text) return fail("updater.json: " + text.error());
  Json doc = Json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("updater.json: not a JSON object");
  // Each key is taken on its own: a file with only "endpoint" keeps the build's key. A missing or
  // null entry changes nothing, while an empty text does replace the build value.
  for (auto [key, target] : {std::pair<const char*, std::string*>{"endpoint", &config.endpoint},
                             {"pubkey", &config.pubkey}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return fail(std::string("updater.json: ") + key + " must be text");
    *target = it->get<std::string>();
  }
  return config;
}

Status check_update_address(const std::string& text) {
  std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
  // The flag lets libcurl parse schemes it does not support, so that such an address gets the
  // clearer "refusing" message below.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("not an address: " + text);
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return fail("not an address: " + text);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (*scheme == "https" && host) return {};
  // libcurl returns an IPv6 host with its brackets, hence "[::1]". The host must match exactly: a
  // name such as "localhost.example" is refused.
  if (*scheme == "http" && host && (*host == "127.0.0.1" || *host == "[::1]" || *host == "localhost")) return {};
  return fail("refusing " + *scheme + " address (https, or http to this computer only): " + text);
}

Result<std::string> manifest_address(const std::string& endpoint, std::string_view name) {
  if (endpoint.empty()) return fail("no update feed is configured for this build");
  std::string url = endpoint;
  // The slash is added only when absent, so a base ending in "/feed" or "/feed/" gives
  // "/feed/latest.json" both times.
  if (url.back() != '/') url += '/';
  url += name;
  if (auto st = check_update_address(url); !st) return st.failure();
  return url;
}

// Runs one blocking request per hop. Only status 200 ends in success, a 3xx status leads to the
// next hop, and any other status is a failure.
Status http_get(const std::string& first_url, const GetLimits& limits, const BodySink& body, const HeadSink& head) {
  init_curl_once();
  std::string url = first_url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (auto st = check_update_address(url); !st) return st;
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy) return fail("the HTTP client could not start");
    Transfer t;
    t.limits = &limits;
    t.body = &body;
    t.head = &head;
    t.easy = easy.get();
    char error_buffer[CURL_ERROR_SIZE] = "";
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are left to the loop, because libcurl would follow them without
    // check_update_address seeing the new address.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Quorvale/" QV_VERSION);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    if (limits.total_timeout_ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    // Less than one byte per second over stall_seconds ends the transfer, so a slow but moving
    // download can go on without an overall limit.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
    // Keeps libcurl from using signals for its time-outs, which is not safe with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    const CURLcode code = curl_easy_perform(e);
    // This comes before the code check: a stop by on_body shows up in code only as a general write
    // error, while failure holds the real cause.
    if (!t.failure.empty()) return fail(t.failure);
    if (code != CURLE_OK) return fail(error_buffer[0] ? error_buffer : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) return {};
    if (status >= 300 && status < 400) {
      char* next = nullptr;
      curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
      if (!next) return fail("redirect without an address (HTTP " + std::to_string(status) + ")");
      // The text at next belongs to the easy handle, which is freed at the end of this pass, so it
      // is copied into url now.
      url = next;
      continue;
    }
    return fail("HTTP " + std::to_string(status));
  }
  return fail("too many redirects");
}

}  // namespace qv::updater

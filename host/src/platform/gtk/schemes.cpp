/*
 * Answers the web view's requests for its custom schemes. Page and player requests are served at
 * once from compiled-in resources; file requests are copied into plain data, planned on a worker
 * and posted back to the main loop. Both routes end in finish, which builds the response from a
 * status, headers and a stream. The worker itself makes no call on the WebKit request: it handles
 * just the copied data, the file answer and the stream.
 */
#include "platform/gtk/schemes.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/program_host.h"
#include "platform/schemes/app_origin.h"
#include "platform/schemes/file_answer.h"
#include "platform/schemes/file_part_stream.h"
#include "platform/schemes/file_scope.h"
#include "platform/gtk/main_thread.h"
#include "platform/schemes/mime.h"

namespace qv::gtk {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Holds a request across threads; finished and released on the main thread
// only (the worker moves its reference into the task it posts there).
struct PendingRequest {
  // The extra reference keeps the request alive after serve_file returns, until the posted answer
  // has been delivered.
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() { g_object_unref(request); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  WebKitURISchemeRequest* request;
};

// Names match without regard to case and the first match wins; an empty result means the header is
// absent or has no value.
std::string header_value(const Headers& headers, const char* name) {
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), name) == 0) return v;
  return "";
}

// Takes ownership of `stream`.
void finish(WebKitURISchemeRequest* request, int status, const Headers& headers, GInputStream* stream, gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  // The response holds its own reference by now, so the one handed in can go.
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  const std::string type = header_value(headers, "Content-Type");
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(soup, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const Headers& headers, std::string body) {
  const gint64 length = static_cast<gint64>(body.size());
  // The bytes get a copy of their own, since body is destroyed on return while WebKit may still be
  // reading the stream.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish(request, status, headers, stream, length);
}

// Copies address, method and headers into plain strings, so the worker needs no WebKit call. A
// header name that comes twice in the same spelling keeps its last value.
SchemeRequest to_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out{webkit_uri_scheme_request_get_uri(request), {}};
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer data) {
          (*static_cast<std::map<std::string, std::string>*>(data))[name] = value;
        },
        &out.headers);
  }
  return out;
}

// A compiled-in asset at `path` (under /app) with the given policy; 404 when missing.
void serve_resource(WebKitURISchemeRequest* request, const std::string& path, const char* policy) {
  // An empty path marks a refused address and skips the lookup, giving the same 404 as a missing
  // asset.
  GBytes* data =
      path.empty() ? nullptr : g_resources_lookup_data(("/app" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!data) {
    finish_with_bytes(request, 404, {{"Content-Type", "text/plain; charset=utf-8"}}, "not found: " + path);
    return;
  }
  const gint64 length = static_cast<gint64>(g_bytes_get_size(data));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  finish(request, 200,
         {{"Content-Type", platform::mime_type_for(path)},
          {"Content-Security-Policy", policy},
          {"X-Content-Type-Options", "nosniff"},
          {"Cache-Control", "no-cache"}},
         stream, length);
}

// The request's path when its address lies under `origin`, else "".
std::string path_under(WebKitURISchemeRequest* request, const char* origin) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin_slash = std::string(origin) + "/";
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (uri.rfind(origin_slash, 0) != 0 || path.empty() || path.front() != '/') return "";
  return path;
}

// The page: quorvale://app/<path> from the compiled-in assets.
void serve_app(WebKitURISchemeRequest* request, gpointer) {
  std::string path = path_under(request, platform::kAppOrigin);
  if (path == "/") path = "/index.html";
  serve_resource(request, path, kContentSecurityPolicy);
}

// The stream player: quorvale-player://player/player/<file>, only from the
// player folder of the assets, with the player's own policy.
void serve_player(WebKitURISchemeRequest* request, gpointer) {
  std::string path = path_under(request, platform::kPlayerOrigin);
  // Refuses a path with two dots in a row anywhere, even inside a file name such as a..b.js.
  // Clearing the path makes serve_resource answer 404.
  if (path.rfind(platform::kPlayerFolder, 0) != 0 || path.find("..") != std::string::npos) path = "";
  serve_resource(request, path, kPlayerContentSecurityPolicy);
}

// File schemes (pdffile, asset): the answer is planned on a worker (which
// opens the file), then its bytes stream from the open file in bounded reads.
struct FileSchemeServer {
  // Both pointers are borrowed: the scheme entry and the pool must outlive the registration that
  // uses them.
  const platform::FileScheme* scheme;
  WorkerPool* pool;
};

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* server = static_cast<FileSchemeServer*>(data);
  auto pending = std::make_shared<PendingRequest>(request);
  server->pool->submit([pending, plan = server->scheme->plan, req = to_scheme_request(request)]() mutable {
    platform::FileAnswer a = plan(req, platform::asset_scope());
    // Shared so that the stream is released also when the main loop has
    // ended before the answer is delivered.
    std::shared_ptr<GInputStream> stream;
    // Only an answer that sends a file gets a stream, which takes over the open descriptor;
    // otherwise stream stays null and the text becomes the body.
    if (a.sends_file())
      stream.reset(platform::file_part_stream_new(std::move(a.fd), a.offset, a.length), g_object_unref);
    // Moving pending leaves the worker without a reference, so the last one is dropped on the main
    // thread when the posted task is destroyed. The move is why the job has to be mutable.
    post_to_main([pending = std::move(pending), status = a.status, headers = std::move(a.headers),
                  text = std::move(a.text), stream = std::move(stream), length = a.length]() mutable {
      // finish uses up one reference and the shared pointer later drops its own, hence the extra
      // g_object_ref.
      if (stream)
        finish(pending->request, status, headers, G_INPUT_STREAM(g_object_ref(stream.get())),
               static_cast<gint64>(length));
      else
        finish_with_bytes(pending->request, status, headers, std::move(text));
    });
  });
}

void make_trusted(WebKitWebContext* context, const char* scheme) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace

void register_schemes(WebKitWebContext* context, WorkerPool& pool) {
  webkit_web_context_register_uri_scheme(context, platform::kAppScheme, serve_app, nullptr, nullptr);
  make_trusted(context, platform::kAppScheme);
  webkit_web_context_register_uri_scheme(context, platform::kPlayerScheme, serve_player, nullptr, nullptr);
  make_trusted(context, platform::kPlayerScheme);
  for (const platform::FileScheme& scheme : file_schemes()) {
    // Each file scheme gets its own server record, which the destroy callback frees when WebKit
    // drops the registration.
    webkit_web_context_register_uri_scheme(context, scheme.name.c_str(), serve_file,
                                           new FileSchemeServer{&scheme, &pool},
                                           [](gpointer d) { delete static_cast<FileSchemeServer*>(d); });
    make_trusted(context, scheme.name.c_str());
  }
}

}  // namespace qv::gtk

#include "platform/gtk/schemes.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/program_host.h"
#include "platform/app_origin.h"
#include "platform/asset_scheme.h"
#include "platform/gtk/main_thread.h"
#include "platform/mime.h"

namespace qv::gtk {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Holds a request across threads; finished and released on the main thread
// only (the worker moves its reference into the task it posts there).
struct PendingRequest {
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() { g_object_unref(request); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  WebKitURISchemeRequest* request;
};

std::string header_value(const Headers& headers, const char* name) {
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), name) == 0) return v;
  return "";
}

// Takes ownership of `stream`.
void finish(WebKitURISchemeRequest* request, int status, const Headers& headers, GInputStream* stream, gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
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
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish(request, status, headers, stream, length);
}

SchemeRequest to_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out{webkit_uri_scheme_request_get_uri(request), {}};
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

// The page: quorvale://app/<path> from the compiled-in assets.
void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin_slash = std::string(platform::kAppOrigin) + "/";
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (uri.rfind(origin_slash, 0) != 0 || path.empty() || path.front() != '/') path = "";
  if (path == "/") path = "/index.html";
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
          {"Content-Security-Policy", kContentSecurityPolicy},
          {"X-Content-Type-Options", "nosniff"},
          {"Cache-Control", "no-cache"}},
         stream, length);
}

// asset://: whole files stream from disk; ranges are read on the worker.
void serve_asset(WebKitURISchemeRequest* request, gpointer pool_ptr) {
  auto pending = std::make_shared<PendingRequest>(request);
  static_cast<WorkerPool*>(pool_ptr)->submit([pending, req = to_scheme_request(request)]() mutable {
    platform::AssetAnswer a = platform::answer_asset_request(req, platform::asset_scope());
    GInputStream* stream = nullptr;
    std::string body = a.text;
    if (a.status == 200) {
      g_autoptr(GFile) file = g_file_new_for_path(a.file.c_str());
      stream = G_INPUT_STREAM(g_file_read(file, nullptr, nullptr));
      if (!stream) {
        a.status = 404;
        body = "not found: " + a.file.string();
        a.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
      }
    } else if (a.status == 206) {
      auto part = platform::read_file_part(a.file, a.offset, a.length);
      if (part) {
        body = std::move(*part);
      } else {
        a.status = 500;
        body = part.error();
        a.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
      }
    }
    post_to_main([pending = std::move(pending), a = std::move(a), body = std::move(body), stream]() mutable {
      if (stream)
        finish(pending->request, a.status, a.headers, stream, static_cast<gint64>(a.length));
      else
        finish_with_bytes(pending->request, a.status, a.headers, std::move(body));
    });
  });
}

// Schemes answered by a host handler (pdffile), on the worker pool.
struct HandlerScheme {
  const SchemeHandler* handler;
  WorkerPool* pool;
};

void serve_with_handler(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<HandlerScheme*>(data);
  auto pending = std::make_shared<PendingRequest>(request);
  scheme->pool->submit([pending, handler = scheme->handler, req = to_scheme_request(request)]() mutable {
    SchemeResponse res = (*handler)(req);
    post_to_main([pending = std::move(pending), res = std::move(res)]() mutable {
      finish_with_bytes(pending->request, res.status, res.headers, std::move(res.body));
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
  webkit_web_context_register_uri_scheme(context, platform::kAssetScheme, serve_asset, &pool, nullptr);
  make_trusted(context, platform::kAssetScheme);
  for (const auto& [name, handler] : scheme_handlers()) {
    if (name == platform::kAssetScheme) continue;  // streamed above
    webkit_web_context_register_uri_scheme(context, name.c_str(), serve_with_handler,
                                           new HandlerScheme{&handler, &pool},
                                           [](gpointer d) { delete static_cast<HandlerScheme*>(d); });
    make_trusted(context, name.c_str());
  }
}

}  // namespace qv::gtk

#include "platform/gtk/bridge.h"

#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "lib/json_doc.h"
#include "platform/schemes/app_origin.h"
#include "platform/gtk/main_thread.h"

namespace qv::gtk {

namespace {

// Runs in the private world of the app's top-level document. Messages from
// other windows (frames) or other origins are ignored; the call travels to
// the handler as JSON text and the answer comes back as a window message.
constexpr const char* kBridgeScript = R"JS((() => {
  const ORIGIN = "quorvale://app";
  if (window.top !== window || window.location.origin !== ORIGIN) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvale;
  if (!handler) return;
  const answer = (reply) => window.postMessage(reply, ORIGIN);
  window.addEventListener("message", (event) => {
    if (event.source !== window || event.origin !== ORIGIN) return;
    const data = event.data;
    if (!data || typeof data !== "object" || data.__qv !== "call") return;
    const id = data.id;
    if (typeof id !== "number" || typeof data.cmd !== "string") return;
    // The page sends its arguments already written as JSON text (argsJson):
    // a large argument then crosses into this world as one string instead of
    // being cloned value by value and written here. The host parses it.
    let text;
    try {
      const args =
        typeof data.argsJson === "string" ? data.argsJson : JSON.stringify(data.args === undefined ? {} : data.args);
      text = '{"cmd":' + JSON.stringify(data.cmd) + ',"args":' + args + "}";
    } catch (e) {
      answer({ __qv: "reply", id, err: "invalid args for command `" + data.cmd + "`: " + String(e) });
      return;
    }
    handler.postMessage(text).then(
      (ok) => answer({ __qv: "reply", id, ok }),
      (e) => answer({ __qv: "reply", id, err: e instanceof Error ? e.message : String(e) }),
    );
  });
})();)JS";
static_assert(std::string_view(platform::kAppOrigin) == "quorvale://app", "the bridge script names the app origin");

// JavaScript strings take UTF-8 only: text with invalid bytes (stored text,
// a foreign file name) would reach the page empty, and an empty result is no
// JSON, so its call would never settle. Bad bytes become U+FFFD instead; valid
// text (the usual case) is passed on without a copy, after a vectorised check
// (a large result is checked in milliseconds). GLib counts a zero byte as
// invalid too, so text that holds one takes GLib's path.
const char* valid_utf8(const std::string& text, std::string& repaired) {
  if (simdjson::validate_utf8(text.data(), text.size()) && std::memchr(text.data(), 0, text.size()) == nullptr)
    return text.c_str();
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text.c_str();
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  repaired = valid;
  return repaired.c_str();
}

// One call's way back to the page; replies on the main thread only.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The result's text is released once JavaScript holds its copy, before the
  // reply is sent: a large answer is not held three times at once.
  void answer(Result<Reply> result) {
    std::string repaired;
    if (result) {
      // A string, not a JavaScript object: the page parses it, which is far
      // cheaper than building the value here.
      JSCValue* value = jsc_value_new_string(context, valid_utf8(result->json, repaired));
      std::string().swap(result->json);
      std::string().swap(repaired);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, valid_utf8(result.error(), repaired));
    }
  }

  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const auto* dispatcher = static_cast<const Dispatcher*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->answer(fail("bad call: not a JSON text"));
    return TRUE;
  }
  // The call is parsed once; its arguments stay in the parsed document and
  // are read in place by the command. The text itself is released at once.
  std::shared_ptr<const JsonDoc> doc;
  {
    g_autofree char* text = jsc_value_to_string(value);
    // GLib allocates with malloc: the spare bytes of the block, when there are
    // enough, let the parser read the text without copying it first.
    if (text) {
      auto parsed = JsonDoc::parse(text, malloc_usable_size(text));
      if (parsed) doc = std::move(*parsed);
    }
  }
  simdjson::dom::object call;
  std::string_view cmd;
  if (!doc || doc->root().get(call) != simdjson::SUCCESS || call["cmd"].get(cmd) != simdjson::SUCCESS) {
    pending->answer(fail("bad call: no command name"));
    return TRUE;
  }
  auto args = call_member_or_empty(doc, call, "args");
  dispatcher->dispatch(std::string(cmd), std::move(args), [pending](Result<Reply> result) mutable {
    if (on_main_thread()) {
      pending->answer(std::move(result));
      return;
    }
    // Handed over whole: the worker keeps no reference, so the reply and
    // its JavaScript context are released on the main thread as well.
    post_to_main(
        [pending = std::move(pending), result = std::move(result)]() mutable { pending->answer(std::move(result)); });
  });
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, const Dispatcher& dispatcher) {
  g_signal_connect(manager, "script-message-with-reply-received::quorvale", G_CALLBACK(on_call),
                   const_cast<Dispatcher*>(&dispatcher));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, kBridgeWorld);
  const std::string allow = std::string(platform::kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace qv::gtk

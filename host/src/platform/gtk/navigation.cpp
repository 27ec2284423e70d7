#include "platform/gtk/navigation.h"

#include <string>

#include "platform/schemes/app_origin.h"
#include "platform/gtk/opener.h"

namespace qv::gtk {

namespace {

bool inside_app(const std::string& uri) {
  const std::string origin_slash = std::string(platform::kAppOrigin) + "/";
  return uri.rfind(origin_slash, 0) == 0;
}

// Documents a frame may show without leaving the app: inline documents and
// blank frames have no origin of their own to reach.
bool frame_local(const std::string& uri) {
  return uri == "about:blank" || uri == "about:srcdoc" || uri.rfind("blob:", 0) == 0 || uri.rfind("data:", 0) == 0;
}

// Frames of the stream player: its own document under the player origin and,
// inside it, the providers' embedded players. Nothing else of the web.
bool player_frame(const std::string& uri) {
  static const std::string prefixes[] = {
      std::string(platform::kPlayerOrigin) + platform::kPlayerFolder,
      "https://www.youtube.com/embed/",
      "https://www.youtube-nocookie.com/embed/",
      "https://player.vimeo.com/video/",
  };
  for (const std::string& p : prefixes)
    if (uri.rfind(p, 0) == 0) return true;
  return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inside_app(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Frames may show documents the page made itself (srcdoc, blob, data).
  // WebKit asks here for frames too without saying which frame navigates;
  // only the page's own code could send the top-level document there, since
  // sandboxed frames may not navigate their parent. Of the web only the
  // stream player's frames are allowed, by exact origin and path.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (frame_local(uri) || player_frame(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Web links the user follows (clicks, or pages that open new windows) go
  // to the system browser.
  const bool followed = webkit_navigation_action_is_user_gesture(action) ||
                        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (followed && is_openable_url(uri)) (void)open_url(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace qv::gtk

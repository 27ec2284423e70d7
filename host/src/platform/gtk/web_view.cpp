/*
 * Builds the web view and wires it to the rest of the host. create_web_view prepares the context,
 * schemes, script bridge and settings, passes them in at construction, then connects the handlers
 * and starts the page load last, so that they are in place for it. The signal handlers share
 * main_window(): presses are stored there, and automation sessions get their view from it.
 * skip_unused_gpu_renderer works through the environment, so it has to run before a web process
 * starts.
 */
#include "platform/gtk/web_view.h"

#include <string>

#include "platform/schemes/app_origin.h"
#include "platform/gtk/bridge.h"
#include "platform/gtk/drag_drop.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/navigation.h"
#include "platform/gtk/schemes.h"

namespace qv::gtk {

namespace {

gboolean remember_press(GtkWidget*, GdkEventButton* event, gpointer) {
  // GTK reports double and triple clicks as extra events with their own types, after the plain
  // presses that are recorded here. Returning FALSE lets the page see the press as well.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  auto& press = main_window().last_press;
  press.valid = true;
  press.button = event->button;
  press.x_root = static_cast<gint>(event->x_root);
  press.y_root = static_cast<gint>(event->y_root);
  press.time = event->time;
  return FALSE;
}

// The page is an application, not a web page: no back, forward or reload.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Removing an item changes the menu's own list, so the loop walks a shallow copy; afterwards
  // only the copied list cells are freed, not the items.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  return FALSE;
}

// Hands automation the existing view instead of making a second one; the result is null until
// main_window().view is set.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return main_window().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quorvale");
  unsigned major = 0, minor = 0, micro = 0;
  // A version of 2.5.1 fills in 2, 5 and 1; with 2.5 alone, micro keeps its 0.
  std::sscanf(QV_VERSION, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

// The last argument keeps a value already set in the environment, so the user can choose
// otherwise.
void skip_unused_gpu_renderer() { g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE); }

WebKitWebView* create_web_view(const WebViewSetup& setup) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", setup.data_dir.c_str(), "base-cache-directory", setup.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  // One local page: no back-forward cache and small memory caches.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Has to come before the load below, since the first address already uses the app scheme.
  register_schemes(context, *setup.pool);
  if (setup.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge goes in before the view is built, so it is there for the first document.
  install_bridge(content, *setup.dispatcher);

  WebKitSettings* settings = webkit_settings_new();
  // Without a GPU, compositing in software costs memory and gains nothing
  // (the renderer it would need is switched off: skip_unused_gpu_renderer).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // Card audio starts by itself when a card is shown; WebKitGTK's default
  // policy would keep it silent until the user clicked.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  // The context, content manager, policies and automation flag can be set only at construction, so
  // they are all passed as properties here.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "website-policies", policies,
                                            "is-controlled-by-automation", setup.automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);  // the view keeps it

  guard_navigation(view);
  watch_file_drops(view, *setup.events);
  setup.events->attach(view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(remember_press), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  webkit_web_view_load_uri(view, (std::string(platform::kAppOrigin) + "/index.html").c_str());
  return view;
}

}  // namespace qv::gtk

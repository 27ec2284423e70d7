// A GStreamer source for the program's file schemes (pdffile, asset) inside
// the web view's media player, loaded by the web process as a plugin.
//
// The media player plays only what a GStreamer source claims, and WebKit's
// own network source claims (and accepts) http, https and blob alone; so an
// <audio> of a pdffile address would never load. This source claims our two
// schemes and wraps WebKit's network source, pointed at the program's
// loopback server (platform/loopback_address.h): the bytes still come
// through the web view's loader and the schemes' own answers, with their
// file scope and range rules. It never opens a file itself.

#include <gst/gst.h>

#include <string>

#include "platform/schemes/loopback_address.h"

namespace {

struct QvSchemeSrc {
  GstBin parent;
  GstElement* inner;  // WebKit's network source, owned by the bin; null outside the web view
  gchar* uri;
};

struct QvSchemeSrcClass {
  GstBinClass parent_class;
};

const gchar* const kProtocols[] = {"pdffile", "asset", nullptr};

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void uri_handler_init(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(QvSchemeSrc, qv_scheme_src, GST_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, uri_handler_init))

QvSchemeSrc* self_of(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, qv_scheme_src_get_type(), QvSchemeSrc);
}

GstURIType uri_type(GType) { return GST_URI_SRC; }

const gchar* const* uri_protocols(GType) { return kProtocols; }

gchar* get_uri(GstURIHandler* handler) { return g_strdup(self_of(handler)->uri); }

gboolean set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
  QvSchemeSrc* self = self_of(handler);
  const char* base = g_getenv(qv::platform::kMediaLoopbackVariable);
  const std::string loopback = base && uri ? qv::platform::loopback_address(base, uri) : std::string();
  if (!self->inner || loopback.empty()) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "cannot play %s here", uri ? uri : "(none)");
    return FALSE;
  }
  if (!gst_uri_handler_set_uri(GST_URI_HANDLER(self->inner), loopback.c_str(), error)) return FALSE;
  g_free(self->uri);
  self->uri = g_strdup(uri);
  return TRUE;
}

void uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = uri_type;
  handler->get_protocols = uri_protocols;
  handler->get_uri = get_uri;
  handler->set_uri = set_uri;
}

GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && !self_of(element)->inner) {
    GST_ELEMENT_ERROR(element, CORE, MISSING_PLUGIN, ("the web view's network source is not available here"),
                      (nullptr));
    return GST_STATE_CHANGE_FAILURE;
  }
  return GST_ELEMENT_CLASS(qv_scheme_src_parent_class)->change_state(element, transition);
}

void finalize(GObject* object) {
  g_free(self_of(object)->uri);
  G_OBJECT_CLASS(qv_scheme_src_parent_class)->finalize(object);
}

void qv_scheme_src_class_init(QvSchemeSrcClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  element->change_state = change_state;
  gst_element_class_add_static_pad_template(element, &src_template);
  gst_element_class_set_static_metadata(element, "Quorvale scheme source", "Source/Network",
                                        "Reads pdffile and asset addresses through the web view's loader",
                                        "Quorvale");
}

void qv_scheme_src_init(QvSchemeSrc* self) {
  self->uri = nullptr;
  // Made here, not at plugin load: WebKit registers its source in the web
  // process after GStreamer has scanned the plugins.
  self->inner = gst_element_factory_make("webkitwebsrc", "source");
  GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src");
  GstPad* ghost = nullptr;
  if (self->inner) {
    gst_bin_add(GST_BIN(self), self->inner);
    GstPad* target = gst_element_get_static_pad(self->inner, "src");
    ghost = gst_ghost_pad_new_from_template("src", target, templ);
    gst_object_unref(target);
  } else {
    ghost = gst_ghost_pad_new_no_target_from_template("src", templ);
  }
  gst_element_add_pad(GST_ELEMENT(self), ghost);
}

gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "qvschemesrc", GST_RANK_PRIMARY, qv_scheme_src_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, qvschemes,
                  "Quorvale's file schemes for the web view's media player", plugin_init, QV_VERSION, "unknown",
                  "Quorvale", "quorvale")

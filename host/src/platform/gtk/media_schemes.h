#pragma once
// Lets the web view's media player (<audio>, <video>) load pdffile and asset
// addresses: starts the loopback server that answers them for the player
// (platform/loopback_media.h), and tells the web processes of the two
// protocols, of the GStreamer plugin that reads them (gst/scheme_source.cpp)
// and of the server's address. All of it travels in the environment the web
// processes inherit, so this runs first thing at start-up, before any other
// thread or web process exists. Without the server, media of these schemes
// does not play and everything else works.

#include <webkit2/webkit2.h>

namespace qv::gtk {

void enable_media_on_file_schemes();

// The web process runs in a sandbox that sees only some folders: lets it
// read the plugin's folder. Before the context starts a web process.
void share_media_plugin_with(WebKitWebContext* context);

}  // namespace qv::gtk

#pragma once
// Lets the web view's media player (<audio>, <video>) load pdffile and asset
// addresses: starts the loopback server that answers them for the player
// (platform/loopback_media.h), and tells the web processes of the two
// protocols, of the GStreamer plugin that reads them (gst/scheme_source.cpp)
// and of the server's address. All of it travels in the environment the web
// processes inherit, so this runs first thing at start-up, before any other
// thread or web process exists. Without the server, media of these schemes
// does not play and everything else works.

namespace qv::gtk {

void enable_media_on_file_schemes();

}  // namespace qv::gtk

#pragma once
// Where the web view's media player finds the file schemes: it plays only
// http, https and blob addresses, so its GStreamer source for pdffile and
// asset (gst/scheme_source.cpp) reads
//   pdffile://localhost/?p=...   as  <base>/pdffile/?p=...
//   asset://localhost/<path>     as  <base>/asset/<path>
// from the program's loopback server (loopback_media.h), whose <base> the
// program puts in the environment the web processes inherit. Header-only:
// the GStreamer plugin is built on its own.

#include <string>
#include <string_view>

namespace qv::platform {

// Holds "http://127.0.0.1:<port>/<token>".
inline constexpr const char* kMediaLoopbackVariable = "QUORVALE_MEDIA_LOOPBACK";

// The loopback address of a pdffile or asset address on host localhost;
// empty for anything else.
inline std::string loopback_address(std::string_view base, std::string_view address) {
  for (std::string_view scheme : {std::string_view("pdffile"), std::string_view("asset")}) {
    const std::string prefix = std::string(scheme) + "://localhost/";
    if (address.substr(0, prefix.size()) == prefix)
      return std::string(base) + "/" + std::string(scheme) + "/" + std::string(address.substr(prefix.size()));
  }
  return "";
}

}  // namespace qv::platform

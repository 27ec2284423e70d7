#pragma once
// The Content-Security-Policy sent with the page. Scripts only from the app
// itself, plus the article bridge: the one inline script the article reader
// puts into the documents it shows in sandboxed frames (which take this
// policy), allowed by the hash of its exact text. Styles may be inline
// because rendered math and article markup carry style attributes. Images
// may also come from the web (pictures that cards, notes and articles link
// to). Frames: the YouTube players the article reader draws over its
// documents; sandboxed inline documents need no frame source.

#include <string>
#include <string_view>

namespace qv::platform {

// "sha256-<base64>" of the text, as a policy source names a script's hash.
std::string script_hash_source(std::string_view script);

// The page's policy; with an empty bridge script, no inline script at all.
std::string page_content_security_policy(std::string_view article_bridge_script);

}  // namespace qv::platform

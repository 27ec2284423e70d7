#pragma once
// The web view's custom schemes:
// - quorvale://app/... the page itself, from the assets compiled into the
//   program (GResource under /app), with its Content-Security-Policy;
// - asset://localhost/<path> and pdffile://localhost/?p=<path>: local files
//   in the one file scope (media, imports, sources' in-place files), planned
//   on the worker pool and streamed from the open file.
// All are secure and CORS-enabled.

#include <webkit2/webkit2.h>

#include "lib/worker_pool.h"

namespace qv::gtk {

// The policy sent with the page. Scripts only from the app itself, no inline
// script; styles may be inline because rendered math and article markup
// carry style attributes. Images may also come from the web (pictures that
// Markdown cards, notes and articles link to); nothing else may. Untrusted
// documents (articles) are shown in sandboxed srcdoc frames, which take this
// policy: no script of theirs runs, only the article bridge, which they load
// from the app (/article-bridge.js). Frames: only the player document under
// its own origin, which alone loads the YouTube and Vimeo players.
// Connections: besides the app's own schemes, the OpenRouter API at the
// learner's chosen address, which the page accepts only over https or as
// plain http to this machine's loopback names.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: pdffile: data: blob: http: https:; media-src 'self' asset: pdffile: blob: http://127.0.0.1:*; "
    "font-src 'self' data:; connect-src 'self' asset: pdffile: https: http://127.0.0.1:* http://[::1]:* http://localhost:*; worker-src 'self' blob:; "
    "frame-src quorvale-player://player; object-src 'none'; base-uri 'none'; form-action 'none'";

// The player document's own policy: its scripts from itself and from the
// providers' hosts, frames only of the providers' players, nothing else.
inline constexpr const char* kPlayerContentSecurityPolicy =
    "default-src 'none'; script-src 'self' https://www.youtube.com https://s.ytimg.com https://player.vimeo.com; "
    "frame-src https://www.youtube.com https://www.youtube-nocookie.com https://player.vimeo.com; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: https://i.ytimg.com https://i.vimeocdn.com; "
    "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

void register_schemes(WebKitWebContext* context, WorkerPool& pool);

}  // namespace qv::gtk

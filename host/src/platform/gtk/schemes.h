#pragma once
// The web view's custom schemes:
// - quorvale://app/... the page itself, from the assets compiled into the
//   program (GResource under /app), with its Content-Security-Policy;
// - asset://localhost/<path> and pdffile://localhost/?p=<path>: local files
//   in the one file scope (media, imports, sources' in-place files), planned
//   on the worker pool and streamed from the open file.
// All are secure and CORS-enabled.

#include <webkit2/webkit2.h>

#include <string>

#include "lib/worker_pool.h"

namespace qv::gtk {

// The policy sent with the page (platform/page_policy.h), with the hash of
// the article bridge compiled into the page's assets; computed once.
const std::string& page_policy();

void register_schemes(WebKitWebContext* context, WorkerPool& pool);

}  // namespace qv::gtk

#pragma once
// The `pdffile` scheme: local files and media for the PDF reader, region panes
// and card audio. File serving is not wired yet: every request is answered
// 404 "not found: <path>" with the path the request names.

#include "lib/scheme.h"

namespace qv {

SchemeResponse handle_pdffile_request(const SchemeRequest& request);

}  // namespace qv

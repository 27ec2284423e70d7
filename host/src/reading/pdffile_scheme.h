#pragma once
// The `pdffile` scheme: local files and media, with byte ranges, for the PDF
// reader, its region panes and the card audio player. The query's `p` holds
// the percent-encoded path: an absolute path inside the file scope, or "rel:"
// and a media path. A `Range` of "bytes=<start>-<end>" or "bytes=<start>-" is
// answered 206, or 416 when it starts past the end; anything else gets the
// whole file.

#include "lib/scheme.h"
#include "platform/schemes/file_answer.h"
#include "platform/schemes/file_scope.h"

namespace qv {

// What to answer, with the file opened but no byte read.
platform::FileAnswer answer_pdffile_request(const SchemeRequest& request, const platform::AssetScope& scope);

}  // namespace qv

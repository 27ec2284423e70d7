#pragma once
// Content types by file extension, for everything the page loads through the
// app, asset and pdffile schemes. Module scripts are refused by the web view
// unless they come with a JavaScript type, so the table must be right.

#include <string>
#include <string_view>

namespace qv::platform {

// The Content-Type for a path or file name (text types carry charset=utf-8);
// "application/octet-stream" for unknown extensions.
std::string mime_type_for(std::string_view path);

}  // namespace qv::platform

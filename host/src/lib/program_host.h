#pragma once
// Assembles the parts of the host that both front doors share (the window and
// the test harness): managed state, the SQL facility, the program's commands
// and the custom URL schemes.

#include <string>
#include <vector>

#include "lib/command.h"
#include "lib/scheme.h"
#include "platform/schemes/file_answer.h"

namespace qv {

void assemble_host(CommandTable& table, HostContext& context);

// The schemes that serve local files, "pdffile" and "asset", both inside the
// one file scope: the window streams their bytes from the open file (and
// its media player reaches them over loopback HTTP); the harness reads them.
const std::vector<platform::FileScheme>& file_schemes();

// Every custom scheme served to the page, by scheme name, answering whole.
const std::vector<std::pair<std::string, SchemeHandler>>& scheme_handlers();

// The handler for a URL's scheme, or nullptr.
const SchemeHandler* find_scheme_handler(const std::string& url);

}  // namespace qv

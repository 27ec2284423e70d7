#pragma once
// Assembles the parts of the host that both front doors share (the window and
// the test harness): managed state, the SQL facility, the program's commands
// and the custom URL schemes.

#include <string>
#include <vector>

#include "lib/command.h"
#include "lib/scheme.h"

namespace qv {

void assemble_host(CommandTable& table, HostContext& context);

// The custom schemes served to the page, by scheme name ("pdffile").
const std::vector<std::pair<std::string, SchemeHandler>>& scheme_handlers();

// The handler for a URL's scheme, or nullptr.
const SchemeHandler* find_scheme_handler(const std::string& url);

}  // namespace qv

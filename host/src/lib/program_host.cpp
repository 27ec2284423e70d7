#include "lib/program_host.h"

#include "platform/asset_scheme.h"
#include "platform/facilities.h"
#include "platform/sql_facility.h"
#include "reading/pdffile_scheme.h"

namespace qv {

const std::vector<std::pair<std::string, SchemeHandler>>& scheme_handlers() {
  static const std::vector<std::pair<std::string, SchemeHandler>> handlers = {
      {"pdffile", handle_pdffile_request},
      {"asset", platform::handle_asset_request},
  };
  return handlers;
}

const SchemeHandler* find_scheme_handler(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return nullptr;
  const std::string scheme = url.substr(0, colon);
  for (const auto& [name, handler] : scheme_handlers())
    if (name == scheme) return &handler;
  return nullptr;
}

void assemble_host(CommandTable& table, HostContext& context) {
  platform::register_sql_facility(table, context);
  platform::register_platform_facilities(table);
  register_program_commands(table);
}

}  // namespace qv

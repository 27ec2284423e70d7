/*
 * Builds the shared parts of the host and answers which handler serves a URL. One static list
 * pairs a scheme name with a plan function; a second list, derived from it on first use, wraps the
 * plan so that its answer is turned into a whole response. find_scheme_handler searches that
 * second list.
 */
#include "lib/program_host.h"

#include "obsidian/commands.h"
#include "platform/schemes/asset_scheme.h"
#include "platform/facilities.h"
#include "platform/sql_facility.h"
#include "platform/updater/updater.h"
#include "reading/pdffile_scheme.h"
#include "stream_deck/commands.h"

namespace qv {

const std::vector<platform::FileScheme>& file_schemes() {
  static const std::vector<platform::FileScheme> schemes = {
      {"pdffile", answer_pdffile_request},
      {"asset", platform::answer_asset_request},
  };
  return schemes;
}

const std::vector<std::pair<std::string, SchemeHandler>>& scheme_handlers() {
  static const std::vector<std::pair<std::string, SchemeHandler>> handlers = [] {
    std::vector<std::pair<std::string, SchemeHandler>> out;
    // The lambda keeps its own copy of the plan, and asks for the asset scope anew on each
    // request.
    for (const platform::FileScheme& scheme : file_schemes())
      out.emplace_back(scheme.name, [plan = scheme.plan](const SchemeRequest& request) {
        return platform::respond_with_bytes(plan(request, platform::asset_scope()));
      });
    return out;
  }();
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
  register_stream_deck_state(context);
  register_obsidian_state(context);
  platform::register_sql_facility(table, context);
  platform::register_platform_facilities(table);
  updater::register_updater_facilities(table, context);
  register_program_commands(table);
}

}  // namespace qv

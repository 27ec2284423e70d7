#include "reading/commands.h"

#include "lib/json_writer.h"
#include "reading/fetch_url.h"

namespace qv {

namespace {

// Runs on a worker (an asynchronous command), so the blocking transfer
// happens right here; the body is written straight into the reply's JSON
// text, since a page can be megabytes long.
Result<Reply> fetch_url(const Args& args, HostContext&) {
  auto url = args.string("url");
  if (!url) return url.failure();
  auto text = reading::fetch_url(*url);
  if (!text) return text.failure();
  Reply reply{std::string()};
  reply.json.reserve(text->size() + 2);
  json_append_string(reply.json, *text);
  return reply;
}

}  // namespace

void register_reading_commands(CommandTable& table) { table.add({"fetch_url", CommandKind::Async, fetch_url}); }

}  // namespace qv

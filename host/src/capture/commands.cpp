#include "capture/commands.h"

#include "capture/walk_dir.h"
#include "lib/json_writer.h"

namespace qv {

namespace {

// A large folder gives a long list: written straight as JSON text.
Result<Reply> walk_dir(const Args& args, HostContext&) {
  auto dir = args.string("dir");
  if (!dir) return dir.failure();
  auto files = capture::walk_dir(*dir);
  if (!files) return files.failure();
  Reply reply{"["};
  for (std::size_t i = 0; i < files->size(); ++i) {
    if (i > 0) reply.json.push_back(',');
    json_append_string(reply.json, (*files)[i]);
  }
  reply.json.push_back(']');
  return reply;
}

}  // namespace

void register_capture_commands(CommandTable& table) { table.add({"walk_dir", CommandKind::Async, walk_dir}); }

}  // namespace qv

#include "capture/commands.h"

#include "backups/command_support.h"
#include "capture/apkg_staging.h"
#include "capture/walk_dir.h"
#include "lib/json_writer.h"
#include "platform/sql_facility.h"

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

// A staged database the page still holds open would outlive the files
// under it: its connections go before the staging is wiped.
void close_staged_databases(HostContext& ctx) {
  auto facility = ctx.state.get<platform::SqlFacility>();
  if (!facility) return;
  for (const char* name : platform::kStagedApkgDbNames) (void)facility->close(std::string("sqlite:") + name);
}

Result<Reply> stage_apkg(const Args& args, HostContext& ctx) {
  auto src = args.string("srcPath");
  if (!src) return src.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  close_staged_databases(ctx);
  auto staged = capture::stage_apkg(*dir, *src);
  if (!staged) return staged.failure();
  return Reply::of(Json{{"db_rel_path", staged->db_rel_path}, {"media_count", staged->media_count}});
}

Result<Reply> commit_apkg_media(const Args& args, HostContext&) {
  auto dest = args.string("destSubdir");
  if (!dest) return dest.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  auto placed = capture::commit_apkg_media(*dir, *dest);
  if (!placed) return placed.failure();
  return Reply::of(*placed);
}

// With `mediaSubdir` (a failed import's "anki/<seconds>" folder) that folder
// goes too, so a failed import leaves no files behind.
Result<Reply> discard_apkg_staging(const Args& args, HostContext& ctx) {
  auto media = args.optional_string("mediaSubdir");
  if (!media) return media.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  close_staged_databases(ctx);
  if (auto st = capture::discard_apkg_staging(*dir); !st) return st.failure();
  if (*media)
    if (auto st = capture::remove_apkg_media_folder(*dir, **media); !st) return st.failure();
  return Reply::null();
}

}  // namespace

void register_capture_commands(CommandTable& table) {
  table.add({"walk_dir", CommandKind::Async, walk_dir});
  table.add({"stage_apkg", CommandKind::Async, stage_apkg});
  table.add({"commit_apkg_media", CommandKind::Async, commit_apkg_media});
  table.add({"discard_apkg_staging", CommandKind::Async, discard_apkg_staging});
}

}  // namespace qv

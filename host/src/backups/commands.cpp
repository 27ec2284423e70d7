/*
 * Connects the page's backup commands to the functions that do the work. A handler reads its
 * arguments, finds the folder it needs, calls the worker and turns the result into JSON text,
 * returning the first failure it meets. A backup takes several calls: get_backup_path reserves a
 * name, the page writes its snapshot there, and one of the two finalize commands completes it. The
 * handlers keep no state between calls, so the scratch path has to travel back as an argument.
 */
#include "backups/commands.h"

#include <chrono>
#include <limits>

#include "backups/backup_listing.h"
#include "backups/backup_scratch.h"
#include "backups/backup_snapshots.h"
#include "backups/command_support.h"
#include "backups/mirror/external_mirror.h"
#include "backups/mirror/media_mirror.h"
#include "backups/portable/transfer_commands.h"
#include "lib/json_writer.h"
#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

Result<fs::path> app_data() { return command_app_data(); }

std::uint64_t unix_seconds_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives 0 rather than wrapping to a huge unsigned number.
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// An unsigned 32-bit argument.
Result<std::uint32_t> u32_arg(const Args& args, const std::string& key) {
  auto v = args.value(key);
  if (!v) return v.failure();
  const Json& j = **v;
  // An explicit null is reported like an absent argument, not as a wrong type.
  if (j.is_null()) return args.missing(key);
  if (!j.is_number_integer()) return args.wrong_type(key, j, "u32");
  // The value is read in the signedness it is stored in, since converting first could wrap it into
  // range. 4294967295 passes, while 4294967296 and -1 are refused; 3.0 has already failed as a
  // non-integer.
  bool in_range = j.is_number_unsigned() ? j.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                         : j.get<std::int64_t>() >= 0 &&
                                               j.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!in_range) return args.invalid(key, "invalid value: integer `" + j.dump() + "`, expected u32");
  return static_cast<std::uint32_t>(j.get<std::uint64_t>());
}

Result<Reply> get_backup_path(const Args& args, HostContext&) {
  auto label = args.optional_string("label");
  if (!label) return label.failure();
  auto dir = app_data();
  if (!dir) return dir.failure();
  // This only picks a name that is free at the moment and creates no file, so the name is not held
  // against a second call made before the snapshot exists.
  auto scratch = reserve_backup_scratch(*dir, unix_seconds_now(), *label);
  if (!scratch) return scratch.failure();
  // On this platform the separators are already "/", and a "\" is part of a
  // name, so the path goes out as it is.
  std::string out;
  json_append_string(out, scratch->string());
  return Reply{out};
}

// finalize_backup and finalize_backup_uncompressed: the same arguments,
// a different way of finishing the scratch.
template <Status (*Finish)(const fs::path&, const std::string&)>
Result<Reply> finalize_command(const Args& args, HostContext&) {
  auto scratch = args.string("scratchPath");
  if (!scratch) return scratch.failure();
  auto dir = app_data();
  if (!dir) return dir.failure();
  // `Finish` is a template argument, so each instantiation is an ordinary function with the
  // handler signature that the command table takes.
  if (auto st = Finish(*dir, *scratch); !st) return st.failure();
  return Reply::null();
}

Result<Reply> list_backups(const Args&, HostContext&) {
  auto dir = app_data();
  if (!dir) return dir.failure();
  // A backup folder that does not exist yet yields "[]", not a failure.
  auto entries = list_backup_entries(backups_dir(*dir));
  if (!entries) return entries.failure();
  return Reply{backup_entries_json(*entries)};
}

Result<Reply> prune_backups(const Args& args, HostContext&) {
  // The count is validated before any folder is touched, so a malformed `keep` deletes nothing.
  // Zero is accepted and removes every backup.
  auto keep = u32_arg(args, "keep");
  if (!keep) return keep.failure();
  auto dir = app_data();
  if (!dir) return dir.failure();
  if (auto st = prune_backup_folder(backups_dir(*dir), *keep); !st) return st.failure();
  return Reply::null();
}

Result<Reply> mirror_media_file_command(const Args& args, HostContext&) {
  auto subpath = args.string("subpath");
  if (!subpath) return subpath.failure();
  auto dir = app_data();
  if (!dir) return dir.failure();
  auto copied = mirror_media_file(*dir, *subpath);
  if (!copied) return copied.failure();
  // False is a successful reply meaning that nothing had to be copied; failures have returned
  // above.
  return Reply{*copied ? "true" : "false"};
}

// Takes the whole Result so that the mirror handlers can pass a worker's outcome straight through;
// a count becomes a bare JSON number.
Result<Reply> count_reply(const Result<std::uint64_t>& count) {
  if (!count) return count.failure();
  return Reply{std::to_string(*count)};
}

Result<Reply> sync_media_mirror_for_snapshot_command(const Args& args, HostContext&) {
  auto snapshot = args.string("snapshotPath");
  if (!snapshot) return snapshot.failure();
  auto dir = app_data();
  if (!dir) return dir.failure();
  return count_reply(sync_media_mirror_for_snapshot(*dir, *snapshot));
}

Result<Reply> sync_media_mirror_command(const Args&, HostContext&) {
  auto dir = app_data();
  if (!dir) return dir.failure();
  return count_reply(sync_media_mirror(*dir));
}

Result<Reply> mirror_backups_to_command(const Args& args, HostContext&) {
  auto dest_arg = args.string("destDir");
  if (!dest_arg) return dest_arg.failure();
  auto dir = app_data();
  if (!dir) return dir.failure();
  // The destination is checked before mirroring starts, so a relative path fails without anything
  // being copied or removed.
  auto dest = external_backup_root(*dest_arg);
  if (!dest) return dest.failure();
  return count_reply(mirror_backups_to(*dir, *dest));
}

Result<Reply> list_external_backups(const Args& args, HostContext&) {
  auto dest_arg = args.string("destDir");
  if (!dest_arg) return dest_arg.failure();
  // Needs no app-data folder, as it reads only the destination. If the backup folder there cannot
  // be reached, the list is empty.
  auto dest = external_backup_root(*dest_arg);
  if (!dest) return dest.failure();
  auto entries = list_backup_entries(external_backups_dir(*dest));
  if (!entries) return entries.failure();
  return Reply{backup_entries_json(*entries)};
}

}  // namespace

// The strings are the names the commands are registered under, and some differ from their
// handler's name, as with "mirror_media_file".
void register_backups_commands(CommandTable& table) {
  table.add({"get_backup_path", CommandKind::Async, get_backup_path});
  table.add({"finalize_backup", CommandKind::Async, finalize_command<finalize_backup>});
  table.add({"finalize_backup_uncompressed", CommandKind::Async, finalize_command<finalize_backup_uncompressed>});
  table.add({"list_backups", CommandKind::Async, list_backups});
  table.add({"prune_backups", CommandKind::Async, prune_backups});
  table.add({"mirror_media_file", CommandKind::Async, mirror_media_file_command});
  register_transfer_commands(table);
  table.add({"sync_media_mirror_for_snapshot", CommandKind::Async, sync_media_mirror_for_snapshot_command});
  table.add({"sync_media_mirror", CommandKind::Async, sync_media_mirror_command});
  table.add({"mirror_backups_to", CommandKind::Async, mirror_backups_to_command});
  table.add({"list_external_backups", CommandKind::Async, list_external_backups});
}

}  // namespace qv

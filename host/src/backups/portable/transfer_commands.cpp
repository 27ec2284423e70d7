/*
 * Connects the page's backup transfer commands to the functions that do the work. Each handler
 * reads its arguments in turn, then finds the app data folder, and returns the first failure
 * before any of that work starts. What is left is one call, whose Status done() turns into the
 * reply.
 */
#include "backups/portable/transfer_commands.h"

#include "backups/backup_scratch.h"
#include "backups/command_support.h"
#include "backups/portable/portable_export.h"
#include "backups/portable/portable_import.h"
#include "backups/restore/restore.h"
#include "platform/sql_facility.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// A borrowed pointer: the handlers pass it on and never delete it.
platform::SqlFacility* facility(HostContext& ctx) { return ctx.state.get<platform::SqlFacility>().get(); }

// Success has nothing to report beyond itself, so the reply is null.
Result<Reply> done(const Status& st) {
  if (!st) return st.failure();
  return Reply::null();
}

Result<Reply> restore_backup(const Args& args, HostContext& ctx) {
  auto name = args.string("name");
  if (!name) return name.failure();
  auto db_name = args.string("dbName");
  if (!db_name) return db_name.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  return done(restore_backup_file(backups_dir(*dir), *dir, *name, *db_name, facility(ctx)));
}

// The folder given is the parent of the backup folder: with destDir /mnt/disk the backup is looked
// for in /mnt/disk/Quorvale-Backups. The name is passed on as it came, and restore_backup_file
// refuses one with path separators.
Result<Reply> restore_from_external(const Args& args, HostContext& ctx) {
  auto dest_dir = args.string("destDir");
  if (!dest_dir) return dest_dir.failure();
  auto name = args.string("name");
  if (!name) return name.failure();
  auto db_name = args.string("dbName");
  if (!db_name) return db_name.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  return done(restore_backup_file(fs::path(*dest_dir) / "Quorvale-Backups", *dir, *name, *db_name, facility(ctx)));
}

// The only handler that leaves the context unused: the export is given a snapshot path and not the
// SQL facility.
Result<Reply> export_collection(const Args& args, HostContext&) {
  auto dest = args.string("destPath");
  if (!dest) return dest.failure();
  auto snapshot = args.string("snapshotPath");
  if (!snapshot) return snapshot.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  return done(export_collection_zip(*dir, *dest, *snapshot));
}

Result<Reply> stage_import(const Args& args, HostContext& ctx) {
  auto src = args.string("srcPath");
  if (!src) return src.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  return done(stage_import_zip(*dir, *src, facility(ctx)));
}

// Takes no archive path, because it works on the staging folder that an earlier stage_import_zip
// left under the app data folder.
Result<Reply> commit_import(const Args& args, HostContext& ctx) {
  auto db_name = args.string("dbName");
  if (!db_name) return db_name.failure();
  auto dir = command_app_data();
  if (!dir) return dir.failure();
  return done(commit_staged_import(*dir, *db_name, facility(ctx)));
}

}  // namespace

// The page calls these by the quoted names, which need not match the handlers: export_collection
// answers to export_collection_zip.
void register_transfer_commands(CommandTable& table) {
  table.add({"restore_from_external", CommandKind::Async, restore_from_external});
  table.add({"restore_backup", CommandKind::Async, restore_backup});
  table.add({"export_collection_zip", CommandKind::Async, export_collection});
  table.add({"stage_import_zip", CommandKind::Async, stage_import});
  table.add({"commit_import", CommandKind::Async, commit_import});
}

}  // namespace qv

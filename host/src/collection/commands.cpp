/*
 * Connects the collection commands to the functions that do their work. A handler checks its
 * arguments first, then finds the app-data folder, then calls the batch runner or a reset, and the
 * first failure ends it. Success carries no data, just a null reply. register_collection_commands
 * puts the handlers into the table, along with those of the ranked search.
 */
#include "collection/commands.h"

#include "collection/atomic_batch.h"
#include "collection/db_names.h"
#include "collection/factory_reset.h"
#include "collection/ranked_search.h"
#include "platform/paths.h"

namespace qv {

static Result<Reply> exec_atomic_batch_command(const Args& args, HostContext&) {
  auto db_name = args.string("dbName");
  if (!db_name) return db_name.failure();
  auto raw = args.array_view("statements");
  if (!raw) return raw.failure();
  // The parsed statements keep views into the call's arguments, so args must outlive the batch run
  // below.
  auto statements = parse_atomic_statements(*raw);
  if (!statements) return args.invalid("statements", statements.error());

  auto dir = platform::app_data_dir();
  if (!dir) {
    // The name is checked first even when the folder is unknown.
    if (!is_allowed_db_name(*db_name)) return fail("atomic-unavailable: refusing unexpected db: " + *db_name);
    return fail("atomic-unavailable: app_data_dir: " + dir.error());
  }
  auto st = exec_atomic_batch(*dir, *db_name, *statements);
  if (!st) return st.failure();
  return Reply::null();
}

// factory_reset and factory_reset_including_backups {dbName} -> null.
template <Status (*Reset)(const std::filesystem::path&, const std::string&)>
Result<Reply> reset_command(const Args& args, HostContext&) {
  // Reset is a template argument, so both reset commands share this body and differ only in the
  // function called.
  auto db_name = args.string("dbName");
  if (!db_name) return db_name.failure();
  auto dir = platform::app_data_dir();
  if (!dir) return fail("app_data_dir: " + dir.error());
  if (auto st = Reset(*dir, *db_name); !st) return st.failure();
  return Reply::null();
}

void register_collection_commands(CommandTable& table) {
  table.add({"exec_atomic_batch", CommandKind::Query, exec_atomic_batch_command});
  table.add({"factory_reset", CommandKind::Async, reset_command<reset_collection_files>});
  table.add({"factory_reset_including_backups", CommandKind::Async, reset_command<reset_including_backups>});
  register_ranked_search_commands(table);
}

}  // namespace qv

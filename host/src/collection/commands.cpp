#include "collection/commands.h"

#include "collection/atomic_batch.h"
#include "collection/db_names.h"
#include "platform/paths.h"

namespace qv {

static Result<Reply> exec_atomic_batch_command(const Args& args, HostContext&) {
  auto db_name = args.string("dbName");
  if (!db_name) return db_name.failure();
  auto raw = args.array_view("statements");
  if (!raw) return raw.failure();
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

void register_collection_commands(CommandTable& table) {
  table.add({"exec_atomic_batch", CommandKind::Async, exec_atomic_batch_command});
}

}  // namespace qv

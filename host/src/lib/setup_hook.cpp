/*
 * Runs the legacy collection migration unless release smoke mode is active, and names the step on
 * failure.
 */
#include "lib/setup_hook.h"

#include "collection/db_names.h"
#include "collection/legacy_migration.h"

namespace qv {

Status run_setup_hook() {
  if (release_smoke_active()) return {};
  if (Status migrated = migrate_legacy_collection(); !migrated)
    return fail("legacy collection migration failed: " + migrated.error());
  return {};
}

}  // namespace qv

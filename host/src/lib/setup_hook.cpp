#include "lib/setup_hook.h"

#include "collection/db_names.h"

namespace qv {

namespace {

// The one-time migration of a legacy collection; the collection subsystem
// supplies its steps here. Until then there is nothing to migrate.
Status migrate_legacy_collection() { return {}; }

}  // namespace

Status run_setup_hook() {
  if (release_smoke_active()) return {};
  if (Status migrated = migrate_legacy_collection(); !migrated)
    return fail("legacy collection migration failed: " + migrated.error());
  return {};
}

}  // namespace qv

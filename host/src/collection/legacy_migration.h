#pragma once
// Moving in a collection left by the program's earlier installation. It kept
// its data in a sibling of the app-data folder named com.brindlewick.app; the
// first start of this version copies that collection, its media and its
// backups across. The legacy folder is only ever read. A marker file in the
// app-data folder says the move (or a factory reset) happened, so a reset
// collection is never refilled from the legacy folder.

#include <filesystem>

#include "lib/result.h"

namespace qv {

inline constexpr const char* kLegacyAppIdentifier = "com.brindlewick.app";
inline constexpr const char* kLegacyMigrationMarker = ".legacy-migration-complete";

// Creates `app_data` when missing and writes the marker ("reset-or-migrated"
// and a line feed), replacing any old one. Failure: "write legacy migration
// marker: <cause>".
Status write_legacy_migration_marker(const std::filesystem::path& app_data);

// The migration from `legacy` into `app_data`. Does nothing when the marker
// exists, when app_data already holds collection.db, or when legacy holds no
// collection.db. Otherwise media and backups are copied file by file (what
// app_data has is kept), then each collection file is staged beside its
// final name with its write-ahead log, checkpointed, checked with
// integrity_check and renamed into place, and the marker is written last.
// A failure leaves no marker, so the next start tries again; a killed run
// never leaves a partial file under a final name.
Status migrate_legacy_folder(const std::filesystem::path& legacy, const std::filesystem::path& app_data);

// migrate_legacy_folder for this user's folders: the app-data folder and
// its sibling com.brindlewick.app.
Status migrate_legacy_collection();

}  // namespace qv

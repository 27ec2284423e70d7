#pragma once
// Erasing the collection for a fresh start. Both strengths delete the
// collection files, the media store and its trash; the full one also deletes
// the internal backups, the restore and package-import staging, media parked
// by a collection import, and the legacy installation's folder. Folders the
// learner chose outside the app-data folder are never touched. Both end by
// writing the legacy-migration marker, so the legacy folder never refills a
// reset collection.

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

// "refusing to reset unexpected db: <dbName>" unless a known database name.
Status ensure_resettable_db_name(const std::string& db_name);

// The common part: the database with its "-wal" and "-shm" files, then the
// folders media and media-trash, then the marker. Stops at the first
// failure ("remove <full path>: <cause>", "remove <folder>: <cause>").
Status reset_collection_files(const std::filesystem::path& app_data, const std::string& db_name);

// reset_collection_files, then restore staging, apkg-staging, parked import
// media folders (directories only, links left), backups, and the legacy
// folder beside app_data; each failure ends it with its own text.
Status reset_including_backups(const std::filesystem::path& app_data, const std::string& db_name);

}  // namespace qv

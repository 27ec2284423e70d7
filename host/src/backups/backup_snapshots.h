#pragma once
// The host's half of a backup: reserving a scratch name for the page's
// "VACUUM INTO", then finishing that scratch either into a one-entry zip
// ("collection.db", deflate level 6, mode 0644, written as "<stem>.zip.tmp"
// and renamed to "<stem>.zip") or, unchanged, into "<stem>.db".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/result.h"

namespace qv {

// Creates `backups` if needed and returns the path of a fresh scratch
// "<seconds>[-<label>].dbtmp": starting at `now_secs`, the seconds move
// forward past every stem already taken by a ".zip", ".db" or ".dbtmp".
// Nothing is created at that path.
Result<std::filesystem::path> reserve_backup_scratch(const std::filesystem::path& app_data, std::uint64_t now_secs,
                                                     const std::optional<std::string>& label);

// Compresses the scratch into its archive and deletes the scratch.
Status finalize_backup(const std::filesystem::path& app_data, const std::string& scratch_path);

// Renames the scratch to its plain ".db" backup; refuses to replace one.
Status finalize_backup_uncompressed(const std::filesystem::path& app_data, const std::string& scratch_path);

}  // namespace qv

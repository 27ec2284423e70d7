#pragma once
// Bringing back the media a restored collection needs from the backup's
// media mirror. Only files missing from the live store are copied; an
// existing file is never replaced.

#include <filesystem>

#include "lib/result.h"

namespace qv {

// Creates `app_media` ("create restored media dir: ..."), then copies each
// media path that `staged_db` references from `backup_media` when it is
// there and missing from `app_media`. When the reference scan fails, every
// file of `backup_media` missing from `app_media` is copied instead. A copy
// failure is "heal restored media: ..."; files copied before it stay.
Status heal_restored_media(const std::filesystem::path& staged_db, const std::filesystem::path& backup_media,
                           const std::filesystem::path& app_media);

}  // namespace qv

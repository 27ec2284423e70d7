#pragma once
// Unpacking an Anki package (.apkg, .colpkg) into the staging folder
// `apkg-staging` of the app-data folder, placing its media in the media
// store, and discarding the staging. Only one package is staged at a time.
// Failure texts name the step ("open apkg: ...", "write entry: ...").

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/unpack_caps.h"
#include "lib/result.h"

namespace qv::capture {

inline constexpr const char* kApkgStagingName = "apkg-staging";

struct StagedApkg {
  std::string db_rel_path;  // "apkg-staging/<database member>"
  std::uint64_t media_count = 0;
};

// Wipes any earlier staging, unpacks every member of `src_path` under the
// caps, decompresses a modern database to collection.anki21 and checks
// the chosen database's SQLite header. A failure removes the staging again.
Result<StagedApkg> stage_apkg(const std::filesystem::path& app_data, const std::string& src_path,
                              const archive::UnpackCaps& caps = {});

// Moves the staged media into media/<dest_subdir>, which must not exist yet
// ("refusing existing media destination: <dest_subdir>"), so one import
// never places a file over another. Answers the number of files placed.
Result<std::uint64_t> commit_apkg_media(const std::filesystem::path& app_data, const std::string& dest_subdir,
                                        const archive::UnpackCaps& caps = {});

// Removes the staging folder when it exists.
Status discard_apkg_staging(const std::filesystem::path& app_data);

// Removes media/<subdir> of a failed import; only folders under "anki/" qualify.
Status remove_apkg_media_folder(const std::filesystem::path& app_data, const std::string& subdir);

}  // namespace qv::capture

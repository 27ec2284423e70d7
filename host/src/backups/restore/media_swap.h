#pragma once
// Swapping the media folder during a collection import, recorded so that a
// program killed halfway can be put right at the next start. Before the old
// `media` is parked under a fresh "media.import-old-..." name, a marker in
// the staging folder names the parked folder and says whether staged media
// will be moved in. While the staged database is still in the staging
// folder the import has not happened: start-up moves the media back. Once
// the database has been moved in, start-up finishes the clean-up instead.

#include <filesystem>
#include <optional>

#include "lib/result.h"

namespace qv {

struct MediaSwap {
  std::optional<std::filesystem::path> parked;  // the old media folder, moved aside
  bool moved_in = false;                         // the staged media folder is now `media`
};

// The marker's file name inside the staging folder; no archive entry may
// take it.
inline constexpr const char* kMediaSwapMarker = ".import-media-swap";

// Parks `app_data`/media and moves `staging`/media in. Failures: "park old
// media: ...", "swap media: ..." (after putting the parked folder back).
Result<MediaSwap> swap_media_dir(const std::filesystem::path& app_data, const std::filesystem::path& staging);

// Undoes a swap: deletes the moved-in media, puts the parked folder back,
// drops the marker. Failures are ignored: there is nothing better to do.
void roll_back_media_swap(const std::filesystem::path& app_data, const std::filesystem::path& staging,
                          const MediaSwap& swap);

// After the database has been moved in: deletes the parked folder, then the
// staging folder with the marker. Failures are ignored.
void finish_media_swap(const std::filesystem::path& staging, const MediaSwap& swap);

// At start-up: puts right a swap that a killed program left halfway, as
// the header describes. Does nothing without a marker; a marker naming
// anything but a sibling "media.import-old-..." folder is ignored.
void recover_media_swap(const std::filesystem::path& app_data);

}  // namespace qv

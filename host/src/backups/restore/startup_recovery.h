#pragma once
// The start-up step of the backups subsystem, run once after the
// single-instance guard (and by the test harness) before the page starts:
// no backup, restore, export or import can be running then, so whatever
// such work left behind is either put right or removed.

#include <filesystem>

namespace qv {

// Puts right an import that was killed while swapping the media folder
// (media_swap.h), then deletes leftover scratch snapshots ("*.dbtmp"),
// unfinished archives ("*.zip.tmp"), the export's cleaned copies
// ("*.portable-export-tmp" and their temporary siblings) in `backups`, and
// restore staging files ("<db>.restore-tmp") in `app_data`. Failures are
// ignored: each leftover is tried again at the next start.
void recover_backups_at_startup(const std::filesystem::path& app_data);

// The same for the program's app-data folder; a folder that cannot be
// resolved is reported on standard error.
void run_backups_startup_step();

}  // namespace qv

#pragma once
// Desktop facilities the page reads that need no window: the program's
// version and its folders. Shared by the window and the test harness.

#include "lib/command.h"

namespace qv::platform {

// app_version -> text; path_app_data_dir -> the app-data folder (created);
// path_resource_dir -> the folder of the program's executable; the archive
// reading of platform/archive_facility.h.
void register_platform_facilities(CommandTable& table);

}  // namespace qv::platform

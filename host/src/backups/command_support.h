#pragma once
// What the backup commands share: the app-data folder with the failure
// text "app_data_dir: <cause>".

#include <filesystem>

#include "lib/result.h"
#include "platform/paths.h"

namespace qv {

inline Result<std::filesystem::path> command_app_data() {
  auto dir = platform::app_data_dir();
  if (!dir) return with_step("app_data_dir", dir.error());
  return dir;
}

}  // namespace qv

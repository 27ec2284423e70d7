#pragma once
// The per-user application-data folder: $XDG_DATA_HOME/com.quorvale.app, or
// ~/.local/share/com.quorvale.app when XDG_DATA_HOME is unset. It is created
// on first use with mode 0700; a failure is reported, never guessed around.

#include <filesystem>

#include "lib/result.h"

namespace qv::platform {

inline constexpr const char* kAppIdentifier = "com.quorvale.app";

Result<std::filesystem::path> app_data_dir();

// The folder the data folder lives in, without creating anything.
Result<std::filesystem::path> data_home();

}  // namespace qv::platform
